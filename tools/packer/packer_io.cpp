#include "tools/packer/packer_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include "base/text_format.h"
#include "tools/packer/file_owner.h"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string ErrnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Why `status` is not a file the packer reads or replaces, or empty.
std::string NotRegular(const fs::file_status& status) {
  if (fs::is_directory(status)) {
    return "is a folder, not a file";
  }
  if (!fs::is_regular_file(status)) {
    // Opening a FIFO waits for a writer, a device may never answer: neither is a program.
    return "is not a regular file (a FIFO, device or socket); only regular files are read or "
           "replaced";
  }
  return {};
}

// Renaming over a symbolic link would replace the link, not the file it names.
fs::path ResolveTarget(const std::string& target, std::error_code& ec) {
  fs::path path(target);
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    return fs::canonical(path, ec);
  }
  ec.clear();
  return path;
}

// Creates a file that did not exist before, beside `target`, so that the final rename stays on
// one file system and cannot clobber anything but the target.
FilePtr CreateTempBeside(const fs::path& target, fs::path& tempPath, std::string& error) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = FormatText(".%s.pack-%08x", target.filename().string().c_str(),
                                        static_cast<unsigned>(entropy()));
    tempPath = target.parent_path() / name;
    // "x": fail rather than open a file someone else created under the same name.
    FilePtr file(std::fopen(tempPath.string().c_str(), "wbx"));
    const int openError = errno;
    if (file) {
      return file;
    }
    if (openError != EEXIST) {
      error = FormatText("cannot create a temporary file beside %s: %s", target.string().c_str(),
                         ErrnoText(openError).c_str());
      return nullptr;
    }
  }
  error = FormatText("cannot create a temporary file beside %s: every name tried exists",
                     target.string().c_str());
  return nullptr;
}

struct Staged {
  fs::path dest;
  fs::path temp;
  bool exists = false;
  bool renamed = false;
};

// A target that already holds exactly these bytes loses nothing when it is written again, so a
// build step run once more (the stand-in images after the packer was rebuilt) still passes.
bool HoldsExactly(const fs::path& path, const std::vector<std::span<const std::uint8_t>>& parts) {
  std::uintmax_t total = 0;
  for (const auto part : parts) {
    total += part.size();
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size != total) {
    return false;
  }
  const FilePtr file(std::fopen(path.string().c_str(), "rb"));
  if (!file) {
    return false;
  }
  std::array<std::uint8_t, 1 << 16> chunk{};
  for (const auto part : parts) {
    for (std::size_t at = 0; at < part.size();) {
      const std::size_t want = std::min(chunk.size(), part.size() - at);
      if (std::fread(chunk.data(), 1, want, file.get()) != want ||
          !std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(want),
                      part.begin() + static_cast<std::ptrdiff_t>(at))) {
        return false;
      }
      at += want;
    }
  }
  return true;
}

// Everything that decides whether `write` may replace its target, before a byte is written.
std::string CheckTarget(const PlannedWrite& write, Staged& staged) {
  const char* target = write.target.c_str();
  std::error_code ec;
  staged.dest = ResolveTarget(write.target, ec);
  if (ec) {
    return FormatText("%s: %s", target, ec.message().c_str());
  }
  // By identity, not by name: "./v0.bin", a hard link or a symbolic link name the same file.
  for (const StepInput& input : write.inputs) {
    if (fs::equivalent(staged.dest, input.path, ec) && !ec) {
      return FormatText("%s is the same file as %s (%s); an output never replaces an input", target,
                        input.path.c_str(), input.role.c_str());
    }
  }
  const fs::file_status destStatus = fs::status(staged.dest, ec);
  staged.exists = !ec && fs::exists(destStatus);
  if (!staged.exists) {
    return {};
  }
  if (std::string why = NotRegular(destStatus); !why.empty()) {
    return FormatText("%s %s", target, why.c_str());
  }
  if (!write.replaceExisting && !HoldsExactly(staged.dest, write.parts)) {
    return FormatText("%s exists; add --overwrite to replace it", target);
  }
  if (std::string why = CheckMayWrite(staged.dest.string()); !why.empty()) {
    return FormatText("%s: you may not write this file (%s)", target, why.c_str());
  }
  return {};
}

// Removes every staged file that was not renamed into place, on every way out.
class StagedRemover {
 public:
  explicit StagedRemover(std::vector<Staged>& staged) : staged_(staged) {}
  StagedRemover(const StagedRemover&) = delete;
  StagedRemover& operator=(const StagedRemover&) = delete;
  ~StagedRemover() {
    for (const Staged& s : staged_) {
      if (!s.renamed && !s.temp.empty()) {
        std::error_code ignored;
        fs::remove(s.temp, ignored);
      }
    }
  }

 private:
  std::vector<Staged>& staged_;
};

// Writes one file beside its target, already checked by CheckTarget.
std::string Stage(const PlannedWrite& write, Staged& staged) {
  std::error_code ec;
  std::string error;
  FilePtr file = CreateTempBeside(staged.dest, staged.temp, error);
  if (!file) {
    staged.temp.clear();
    return error;
  }
  const std::string tempName = staged.temp.string();
  // errno is read as the argument, before anything else can change it.
  const auto writeError = [&tempName](int code) {
    return FormatText("writing %s failed: %s", tempName.c_str(), ErrnoText(code).c_str());
  };
  for (const auto part : write.parts) {
    if (!part.empty() && std::fwrite(part.data(), 1, part.size(), file.get()) != part.size()) {
      error = writeError(errno);
      break;
    }
  }
  if (error.empty() && std::fflush(file.get()) != 0) {
    error = writeError(errno);
  }
  // fclose reports a deferred write error (a full disk, a network share); it must be heard.
  if (std::fclose(file.release()) != 0 && error.empty()) {
    error = writeError(errno);
  }
  if (!error.empty()) {
    return error;
  }
  const std::optional<std::string> modeFrom =
      write.modeFrom
          ? write.modeFrom
          : (staged.exists ? std::optional<std::string>(staged.dest.string()) : std::nullopt);
  if (modeFrom) {
    const fs::perms mode = fs::status(*modeFrom, ec).permissions();
    if (ec) {
      return FormatText("%s: %s", modeFrom->c_str(), ec.message().c_str());
    }
    if (std::string why = CarryOwnerAndMode(*modeFrom, tempName, static_cast<unsigned>(mode));
        !why.empty()) {
      return FormatText("cannot set the owner and permissions of %s: %s", tempName.c_str(),
                        why.c_str());
    }
  }
  return write.check ? write.check(tempName) : std::string();
}

}  // namespace

std::string CheckInputFile(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) {
    return FormatText("%s: %s", path.c_str(), ec.message().c_str());
  }
  if (std::string why = NotRegular(status); !why.empty()) {
    return FormatText("%s %s", path.c_str(), why.c_str());
  }
  const FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    const int error = errno;
    return FormatText("%s: %s", path.c_str(), ErrnoText(error).c_str());
  }
  return {};
}

std::string ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes,
                          std::uintmax_t maxSize,
                          const std::function<std::string(std::uintmax_t size)>& tooLarge) {
  bytes.clear();
  if (std::string error = CheckInputFile(path); !error.empty()) {
    return error;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    return FormatText("%s: %s", path.c_str(), ec.message().c_str());
  }
  if (size > maxSize) {
    return tooLarge(size);
  }
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    const int error = errno;
    return FormatText("%s: %s", path.c_str(), ErrnoText(error).c_str());
  }
  bytes.reserve(static_cast<std::size_t>(size));
  std::array<std::uint8_t, 1 << 16> chunk{};
  // The file may have grown since it was measured; the limit holds for what is read.
  while (bytes.size() <= maxSize) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < chunk.size()) {
      break;
    }
  }
  if (std::ferror(file.get()) != 0) {
    const int error = errno;
    bytes.clear();
    return FormatText("%s: read failed: %s", path.c_str(), ErrnoText(error).c_str());
  }
  if (bytes.size() > maxSize) {
    const std::uintmax_t grown = bytes.size();
    bytes.clear();
    return tooLarge(grown);
  }
  return {};
}

std::string WriteThenRename(const PlannedWrite& write) { return WriteAllThenRename({write}); }

std::string WriteAllThenRename(const std::vector<PlannedWrite>& writes) {
  std::vector<Staged> staged(writes.size());
  const StagedRemover remover(staged);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (std::string error = CheckTarget(writes[i], staged[i]); !error.empty()) {
      return error;
    }
  }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (std::string error = Stage(writes[i], staged[i]); !error.empty()) {
      return error;
    }
  }
  // Renames within one folder need no space, so once everything is staged they do not fail
  // for the reason staging does.
  for (Staged& s : staged) {
    std::error_code ec;
    fs::rename(s.temp, s.dest, ec);
    if (ec) {
      return FormatText("cannot rename %s over %s: %s", s.temp.string().c_str(),
                        s.dest.string().c_str(), ec.message().c_str());
    }
    s.renamed = true;
  }
  return {};
}

// Executables are at most tens of megabytes; holding one in memory keeps every check a plain
// function over bytes. The limit is what the loader can address.
std::string ReadExecutable(const std::string& path, std::vector<std::uint8_t>& bytes) {
  return ReadFileBytes(path, bytes, UINT32_MAX, [&](std::uintmax_t size) {
    return FormatText("%s is %llu bytes; the loader handles files up to 4 GiB - 1", path.c_str(),
                      static_cast<unsigned long long>(size));
  });
}

}  // namespace quellmark
