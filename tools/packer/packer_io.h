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

// An input of the step, which the written file must never be, under any name.
struct StepInput {
  std::string path;
  std::string role;  // "the program", "the bundle", "image 0"
};

// One file to write: where, what, and whose owner and permission bits to carry (none: a new
// file keeps what the system gives it, an existing one keeps its own).
struct PlannedWrite {
  std::string target;
  std::vector<std::span<const std::uint8_t>> parts;
  std::optional<std::string> modeFrom;
  TempCheck check;  // may be empty
  // An existing target is replaced when the step changes it in place or the user said to;
  // otherwise it is the user's own file and is kept.
  bool replaceExisting = false;
  std::vector<StepInput> inputs;
};

// Writes `parts` one after another to a new file beside `target`, gives it the owner and mode
// of `modeFrom` (or of the target it replaces), lets `check` examine it, and only then renames
// it over `target`. Refuses a target that is one of `inputs`, one that exists (unless
// `replaceExisting` or it already holds exactly `parts`), one that is not a regular file and
// one that the caller may not write itself. On any failure the new file is removed and
// `target` keeps its bytes; the message says why.
std::string WriteThenRename(const PlannedWrite& write);

// Several files as one step: every target is checked first, every file is then written and
// checked, and only then renamed into place, so a full disk or any refusal changes none of the
// targets.
std::string WriteAllThenRename(const std::vector<PlannedWrite>& writes);

}  // namespace quellmark
