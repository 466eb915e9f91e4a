#pragma once

// The packer's file I/O, shared by its steps: reading inputs, and the one-rename write that
// either replaces a file whole or leaves it as it was. Internal to the packer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quellmark {

// Empty when `path` names a regular file that can be opened for reading; otherwise the whole
// message, naming the file: a folder, a FIFO or device (which would block a read for ever), or
// the system's reason.
std::string CheckInputFile(const std::string& path);

// Reads a whole regular file of at most `maxSize` bytes into `bytes`. The size is checked
// before a byte is read, so an oversized input costs nothing; `tooLarge` receives the size and
// returns the message for that case.
std::string ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes,
                          std::uintmax_t maxSize,
                          const std::function<std::string(std::uintmax_t size)>& tooLarge);

// Reads a whole executable: up to 4 GiB - 1 bytes, what the loader can address.
std::string ReadExecutable(const std::string& path, std::vector<std::uint8_t>& bytes);

using TempCheck = std::function<std::string(const std::string& tempPath)>;

// One file to write: where, what, and whose owner and permission bits to carry (none: a new
// file keeps what the system gives it, an existing one keeps its own).
struct PlannedWrite {
  std::string target;
  std::vector<std::span<const std::uint8_t>> parts;
  std::optional<std::string> modeFrom;
  TempCheck check;  // may be empty
};

// Writes `parts` one after another to a new file beside `target`, gives it the owner and mode
// of `modeFrom` (or of the target it replaces), lets `check` examine it, and only then renames
// it over `target`. Refuses a target that is not a regular file or that the caller may not
// write itself. On any failure the new file is removed and `target` keeps its bytes; the
// message says why.
std::string WriteThenRename(const PlannedWrite& write);

// Several files as one step: every file is written and checked first, and only then renamed
// into place, so a full disk or any refusal changes none of the targets.
std::string WriteAllThenRename(const std::vector<PlannedWrite>& writes);

}  // namespace quellmark
