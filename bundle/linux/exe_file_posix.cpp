#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bundle/exe_file.h"

namespace quellmark {
namespace {

class PosixExeFile final : public ExeFile {
 public:
  explicit PosixExeFile(int fd) : fd_(fd) {}
  PosixExeFile(const PosixExeFile&) = delete;
  PosixExeFile& operator=(const PosixExeFile&) = delete;
  ~PosixExeFile() override { ::close(fd_); }

  std::optional<std::uint64_t> Size() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

  bool Seek(std::uint64_t offset) override {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
  }

  // read() may return less than asked before the end of a file; keep going so that a short
  // count means the end of the file, as the interface promises.
  bool Read(std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    while (got < buffer.size()) {
      const ssize_t n = ::read(fd_, buffer.data() + got, buffer.size() - got);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      if (n == 0) {
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ExeFile> OpenExeFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer for ever. It changes nothing
  // for a regular file, and anything else is not an executable.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixExeFile>(fd);
}

// /proc/self/exe names the file the process was started from even after it was renamed or
// replaced on disk, so the bundle always comes from the program actually running.
std::unique_ptr<ExeFile> OpenOwnExecutable() { return OpenExeFile("/proc/self/exe"); }

}  // namespace quellmark
