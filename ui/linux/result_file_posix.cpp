/*
 * Chooses the result folder on Linux and does the file work behind ResultFile with plain system
 * calls. The folder functions return either an empty string or a path ending in '/', and
 * AppendResultFile() depends on that slash because it joins folder and file name directly.
 */
#include "ui/linux/result_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ui/result_file.h"

namespace quellmark {
namespace {

class PosixFolders final : public Folders {
 public:
  bool IsDirectory(const std::string& path) override {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // Also false when the path already exists; the umask can take bits away from 0755.
  bool MakeDirectory(const std::string& path) override { return ::mkdir(path.c_str(), 0755) == 0; }
};

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than offered: if 60 of 100 are taken, the next call offers the 40
    // from offset 60.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A signal came before any byte was written, so the same call is repeated.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// `path` must not be empty, as back() needs a character; both calls pass a path that IsAbsolute()
// accepted.
std::string WithSlash(std::string path) {
  if (path.back() != '/') {
    path += '/';
  }
  return path;
}

}  // namespace

std::string DefaultResultDirectory(bool root, const char* xdgStateHome, const char* home) {
  if (root) {
    return "/var/lib/corvane/";
  }
  if (IsAbsolute(xdgStateHome)) {
    return WithSlash(xdgStateHome) + "corvane/";
  }
  if (IsAbsolute(home)) {
    return WithSlash(home) + ".local/state/corvane/";
  }
  return {};
}

std::string MakeScratchResultDirectory(const char* tmpdir, std::string& whyNot) {
  const std::string parent = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  std::string pattern = parent + "/quellmark-sim-XXXXXX";
  // mkdtemp replaces the X's inside `pattern` itself, so afterwards it holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    whyNot = "cannot create a folder in " + parent + " (" + std::strerror(errno) + ")";
    return {};
  }
  return pattern + "/";
}

void RemoveIfEmpty(const std::string& directory) {
  // rmdir refuses a folder that holds anything, which is exactly the rule.
  ::rmdir(directory.c_str());
}

PosixResultFile::PosixResultFile(std::string directory) : resultDirectory(std::move(directory)) {}

std::string PosixResultFile::ResultDirectory() const { return resultDirectory; }

bool PosixResultFile::CreateDirectoryPath(const std::string& path) {
  PosixFolders folders;
  // Qualified because the bare name would find this method instead of the free function.
  return quellmark::CreateDirectoryPath(path, PathStyle::kPosix, folders);
}

bool PosixResultFile::AppendResultFile(const std::string& directory, const std::string& fileName,
                                       const std::string& text) {
  // O_APPEND: every write lands at the end, even if another writer moved it meanwhile.
  const std::string path = directory + fileName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  // The result is kept rather than returned at once, so that the descriptor is closed after a
  // failed write too.
  const bool written = WriteAll(fd, text);
  // A close error can be the first report of a failed write (network file systems).
  const bool closed = ::close(fd) == 0;
  return written && closed;
}

}  // namespace quellmark
