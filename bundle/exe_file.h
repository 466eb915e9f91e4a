#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quellmark {

// An open, read-only executable file. The loader opens the running program's own file; image
// streaming later seeks and reads in the same one, always from the UI thread, so an ExeFile
// needs no lock. Closing is destruction.
class ExeFile {
 public:
  virtual ~ExeFile() = default;
  // Size in bytes, or nothing when the system cannot tell.
  virtual std::optional<std::uint64_t> Size() = 0;
  // Positions the next read at `offset` bytes from the start.
  virtual bool Seek(std::uint64_t offset) = 0;
  // Reads up to buffer.size() bytes into `buffer`; `got` is how many arrived. False when the
  // read failed. Fewer bytes than asked, with true, means the end of the file was reached.
  virtual bool Read(std::span<std::uint8_t> buffer, std::size_t& got) = 0;
};

// Opens the running program's own executable with read sharing; null when it cannot be opened.
// One implementation per platform (linux/, win32/).
std::unique_ptr<ExeFile> OpenOwnExecutable();

// Opens any file the same way; the release packer and tests use it. `path` is UTF-8.
std::unique_ptr<ExeFile> OpenExeFile(const std::string& path);

// Seeks to `offset` and fills all of `buffer`; false on any failure or a short read.
bool ReadExactAt(ExeFile& file, std::uint64_t offset, std::span<std::uint8_t> buffer);

}  // namespace quellmark
