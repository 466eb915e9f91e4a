#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quellmark {

// The firmware bundle sits at the end of the executable: five images, each behind a 34-byte
// ASCII header, then a closing header whose last byte is the file's last byte. There are no
// length fields; an image is whatever lies between two headers.
inline constexpr std::size_t kHeaderSize = 34;
inline constexpr std::size_t kImageCount = 5;
inline constexpr std::size_t kHeaderCount = kImageCount + 1;
// The whole bundle must lie within the file's last 512 KiB.
inline constexpr std::uint32_t kSearchWindowSize = 524288;

// Header field positions. Only header 0 is interpreted; the others count by position alone.
inline constexpr std::size_t kMarkPos = 0;           // "5A"
inline constexpr std::size_t kVersionLetterPos = 3;  // 'V', 'E', 'L'
inline constexpr std::size_t kVersionDigitsPos = 4;  // three decimal digits
inline constexpr std::size_t kDatePos = 8;           // "yyyy/mm/dd"
inline constexpr std::size_t kDateLength = 10;
inline constexpr std::size_t kMakerTagPos = 19;   // "QZ"
inline constexpr std::size_t kVendorIdPos = 22;   // four hex digits
inline constexpr std::size_t kProductIdPos = 27;  // four hex digits
inline constexpr std::size_t kPlanPos = 32;

// A header is recognised by four bytes only: '5','A' at its start and 'Q','Z' 19 bytes on.
// No image byte, and no program byte inside the search window, may form this pattern.
inline constexpr std::size_t kPatternSpan = kMakerTagPos + 2;

struct BundleHeader {
  std::array<char, kHeaderSize> bytes{};
};

// True when a header pattern starts at `pos` and lies wholly inside `data`.
inline bool HeaderPatternAt(std::span<const std::uint8_t> data, std::size_t pos) {
  return pos + kPatternSpan <= data.size() && data[pos] == '5' && data[pos + 1] == 'A' &&
         data[pos + kMakerTagPos] == 'Q' && data[pos + kMakerTagPos + 1] == 'Z';
}

struct HeaderScan {
  std::size_t count = 0;                                // every match, stored or not
  std::array<std::uint32_t, kHeaderCount> positions{};  // the first six, in order found
};

// One linear pass over `window`.
HeaderScan ScanHeaders(std::span<const std::uint8_t> window);

// Four hexadecimal digits of either case, most significant first. Returns 0 and writes `out`
// when all four are digits; returns 1 and leaves `out` untouched otherwise.
int ParseHex4(const char* text, std::uint16_t& out);

// Sum of the bytes as unsigned 8-bit values, modulo 65,536.
std::uint16_t AdditiveChecksum(std::span<const std::uint8_t> bytes);

}  // namespace quellmark
