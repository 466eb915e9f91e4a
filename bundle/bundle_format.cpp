#include "bundle/bundle_format.h"

#include <cstring>

namespace quellmark {

HeaderScan ScanHeaders(std::span<const std::uint8_t> window) {
  HeaderScan scan;
  if (window.size() < kPatternSpan) {
    return scan;
  }
  const std::uint8_t* const begin = window.data();
  const std::size_t lastStart = window.size() - kPatternSpan;
  std::size_t pos = 0;
  // memchr finds the rare '5' far faster than a byte loop; the window is scanned on every start.
  while (pos <= lastStart) {
    const void* hit = std::memchr(begin + pos, '5', lastStart - pos + 1);
    if (hit == nullptr) {
      break;
    }
    pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - begin);
    if (HeaderPatternAt(window, pos)) {
      if (scan.count < kHeaderCount) {
        scan.positions[scan.count] = static_cast<std::uint32_t>(pos);
      }
      ++scan.count;
    }
    ++pos;
  }
  return scan;
}

int ParseHex4(const char* text, std::uint16_t& out) {
  std::uint16_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return 1;
    }
    value = static_cast<std::uint16_t>(value * 16U + digit);
  }
  out = value;
  return 0;
}

std::uint16_t AdditiveChecksum(std::span<const std::uint8_t> bytes) {
  // Sums wrap at 16 bits, so 32 independent 16-bit lanes may wrap too and still add up to the
  // exact result. Independent lanes let the compiler use the widest vector adds; a single
  // accumulator would be a serial chain. This sum is most of the loader's own work.
  constexpr std::size_t kLanes = 32;
  std::array<std::uint16_t, kLanes> lanes{};
  std::size_t i = 0;
  for (; i + kLanes <= bytes.size(); i += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) {
      lanes[l] = static_cast<std::uint16_t>(lanes[l] + bytes[i + l]);
    }
  }
  std::uint16_t sum = 0;
  for (const std::uint16_t lane : lanes) {
    sum = static_cast<std::uint16_t>(sum + lane);
  }
  for (; i < bytes.size(); ++i) {
    sum = static_cast<std::uint16_t>(sum + bytes[i]);
  }
  return sum;
}

}  // namespace quellmark
