#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quellmark {

// One target's memory as the adapter holds it. Slices are programmed one after another from
// offset 0 after each erase; memory past what was programmed reads as erased flash (0xFF), so
// a transfer that stopped short shows in the checksum.
class SimFlash {
 public:
  // `corruptOffset`: the byte at that offset is stored inverted every time it is programmed.
  explicit SimFlash(std::optional<std::uint32_t> corruptOffset = std::nullopt);

  void Erase();
  void Program(std::span<const std::uint8_t> bytes);
  // Sum of the first `length` bytes of memory, modulo 65,536. Deliberately not the tool's own
  // checksum routine, so that a fault there cannot hide behind an equal fault here.
  std::uint16_t Checksum(std::uint32_t length) const;

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::optional<std::uint32_t> corruptOffset_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quellmark
