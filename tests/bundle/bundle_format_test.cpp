#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/bundle_builder.h"
#include "bundle/bundle_format.h"

namespace quellmark {
namespace {

struct HexCase {
  const char* text;
  int result;
  std::uint16_t value;  // `out` after the call; 0xBEEF means untouched
};

// The refused characters sit right beside the accepted ranges: '/' and ':' around the digits, '@'
// and 'G' around A to F, '`' and 'g' around a to f.
TEST(ParseHex4, DigitsOfEitherCaseAndRefusals) {
  const HexCase cases[] = {
      {"10c4", 0, 0x10C4}, {"10C4", 0, 0x10C4}, {"F402", 0, 0xF402}, {"ffff", 0, 0xFFFF},
      {"0000", 0, 0x0000}, {"aB9f", 0, 0xAB9F}, {"10G4", 1, 0xBEEF}, {"g000", 1, 0xBEEF},
      {"123/", 1, 0xBEEF}, {"12 4", 1, 0xBEEF}, {"@`Gg", 1, 0xBEEF}, {"12:4", 1, 0xBEEF},
  };
  for (const auto& c : cases) {
    std::uint16_t out = 0xBEEF;
    EXPECT_EQ(ParseHex4(c.text, out), c.result) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(ScanHeaders, CountsEveryMatchStoresTheFirstSix) {
  std::vector<std::uint8_t> window(2000, 'x');
  // The patterns at 0, 21 and 42 touch without overlapping, and the last one sits at the last
  // place where a whole pattern fits.
  const std::size_t at[] = {0, 21, 42, 300, 500, 900, 1200, 2000 - kPatternSpan};
  for (const auto pos : at) {
    window[pos] = '5';
    window[pos + 1] = 'A';
    window[pos + 19] = 'Q';
    window[pos + 20] = 'Z';
  }
  const HeaderScan scan = ScanHeaders(window);
  // The count goes on past the six stored positions, so a caller can tell exactly six headers from
  // too many.
  EXPECT_EQ(scan.count, 8U);
  EXPECT_EQ(scan.positions, (std::array<std::uint32_t, 6>{0, 21, 42, 300, 500, 900}));
}

TEST(ScanHeaders, PatternMustLieWhollyInside) {
  std::vector<std::uint8_t> window(100, 'x');
  window[79] = '5';  // 'Z' would be at 99: inside
  window[80] = 'A';
  window[98] = 'Q';
  window[99] = 'Z';
  EXPECT_EQ(ScanHeaders(window).count, 1U);
  window.pop_back();  // now 'Z' is gone and the pattern would need byte 99
  EXPECT_EQ(ScanHeaders(window).count, 0U);
  EXPECT_EQ(ScanHeaders(std::span<const std::uint8_t>()).count, 0U);
}

TEST(AdditiveChecksum, WrapsAtSixteenBits) {
  const std::vector<std::uint8_t> bytes(300, 0xFF);  // 76,500 = 0x12AD4
  EXPECT_EQ(AdditiveChecksum(bytes), 0x2AD4);
  EXPECT_EQ(AdditiveChecksum({}), 0);
}

TEST(StandInImages, ReleaseLengthsDeterministicAndPatternFree) {
  for (std::size_t k = 0; k < kImageCount; ++k) {
    const auto image = StandInImage(k);
    EXPECT_EQ(image.size(), kReleaseImageLengths[k]) << k;
    EXPECT_EQ(image, StandInImage(k)) << k;
    EXPECT_FALSE(FindStrayPattern(image, {})) << k;
  }
  // Each image has bytes of its own, so a swapped image changes its checksum.
  const auto zero = StandInImage(0);
  const auto one = StandInImage(1);
  // This form of std::equal reads as many bytes from image 0 as image 1 has, so image 0 must be at
  // least as long.
  EXPECT_FALSE(std::equal(one.begin(), one.end(), zero.begin()));
}

}  // namespace
}  // namespace quellmark
