#include "bundle/exe_file.h"

namespace quellmark {

// One seek and one read; after a false return, `buffer` may be partly overwritten.
bool ReadExactAt(ExeFile& file, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (!file.Seek(offset)) {
    return false;
  }
  std::size_t got = 0;
  return file.Read(buffer, got) && got == buffer.size();
}

}  // namespace quellmark
