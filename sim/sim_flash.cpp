/*
 * Models flash as a growing byte vector: Erase empties it, Program appends, and Checksum treats
 * what lies beyond the end as erased.
 */
#include "sim/sim_flash.h"

#include <algorithm>

namespace quellmark {

namespace {
constexpr std::uint8_t kErased = 0xFF;
}

SimFlash::SimFlash(std::optional<std::uint32_t> corruptOffset) : corruptOffset_(corruptOffset) {}

void SimFlash::Erase() { bytes_.clear(); }

void SimFlash::Program(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    // Inverting changes the byte's value by an odd amount, so the sum always moves.
    const bool corrupt = corruptOffset_ && *corruptOffset_ == bytes_.size();
    bytes_.push_back(corrupt ? static_cast<std::uint8_t>(~byte) : byte);
  }
}

std::uint16_t SimFlash::Checksum(std::uint32_t length) const {
  const std::size_t held = std::min<std::size_t>(length, bytes_.size());
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < held; ++i) {
    sum += bytes_[i];
  }
  // Adds the unwritten tail without storing it: length 4 with 2 bytes held adds 2 × 255 = 510.
  sum += std::uint64_t{kErased} * (length - held);
  return static_cast<std::uint16_t>(sum);
}

}  // namespace quellmark
