/*
 * Serves reads from memory at file offsets: Seek accepts any offset, and Read does the range
 * checks.
 */
#include "bundle/held_file.h"

#include <algorithm>
#include <utility>

namespace quellmark {

// `owned_` must stay declared before `bytes_`: members initialise in declaration order, and
// `bytes_` takes its pointer from `owned_`.
HeldFile::HeldFile(std::unique_ptr<std::uint8_t[]> bytes, std::size_t length, std::uint64_t base,
                   std::uint64_t fileSize)
    : owned_(std::move(bytes)),
      bytes_(owned_.get(), length),
      base_(base),
      fileSize_(fileSize),
      position_(base) {}

HeldFile::HeldFile(std::span<const std::uint8_t> view) : bytes_(view), fileSize_(view.size()) {}

bool HeldFile::Seek(std::uint64_t offset) {
  position_ = offset;
  return true;
}

bool HeldFile::Read(std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  if (position_ < base_) {
    return false;
  }
  const std::uint64_t at = position_ - base_;
  if (at < bytes_.size()) {
    // With base 1000 and 50 bytes held, a 20-byte read at 1040 gets 10 and the next gets 0.
    got = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes_.size() - at));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), got, buffer.begin());
  }
  position_ += got;
  return true;
}

}  // namespace quellmark
