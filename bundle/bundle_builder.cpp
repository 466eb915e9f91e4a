/*
 * Builds a firmware bundle in memory: one header block, repeated before each image and once more
 * after the last. ComposeHeader checks the fields and fills that block, and AssembleBundle lays
 * the copies and images end to end at the places HeaderOffsets computes. AssembleBundle checks
 * nothing itself, so CheckImageLengths has to be asked separately whether the images suit the
 * plan. Both checks answer with a message for the user, or an empty string when all is well.
 * FindStrayPattern then tells whether image bytes happen to look like a header.
 */
#include "bundle/bundle_builder.h"

#include <algorithm>
#include <chrono>

#include "base/text_format.h"

namespace quellmark {
namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// yyyy/mm/dd naming a day of the calendar: only the label shows it, but a release engineer who
// typed 2018/13/45 meant something else.
bool IsDate(const std::string& date) {
  if (date.size() != kDateLength || date[4] != '/' || date[7] != '/') {
    return false;
  }
  // Proves every other position a digit before number() below does arithmetic on it.
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (i != 4 && i != 7 && (date[i] < '0' || date[i] > '9')) {
      return false;
    }
  }
  const auto number = [&](std::size_t pos, std::size_t length) {
    int value = 0;
    for (std::size_t i = pos; i < pos + length; ++i) {
      value = value * 10 + (date[i] - '0');
    }
    return value;
  };
  // Out-of-range parts may be stored here; ok() judges them together, leap years included, so
  // 2020/02/29 passes and 2018/02/29 does not.
  const std::chrono::year_month_day day{std::chrono::year{number(0, 4)},
                                        std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                        std::chrono::day{static_cast<unsigned>(number(8, 2))}};
  // The calendar type accepts year 0, so 0000/01/01 has to be refused separately.
  return number(0, 4) > 0 && day.ok();
}

}  // namespace

// Stops at the first fault and returns its message. `out` is written only after every check has
// passed, so a refused call leaves it as it was.
std::string ComposeHeader(const HeaderFields& fields, BundleHeader& out) {
  // The tool refuses any other letter with "ISP file version error!".
  if (fields.versionLetter != 'V' && fields.versionLetter != 'E' && fields.versionLetter != 'L') {
    return "version letter must be V (release), E or L (downgrade)";
  }
  if (fields.versionDigits.size() != 3 ||
      !std::all_of(fields.versionDigits.begin(), fields.versionDigits.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return "version must be a letter and three decimal digits, like V309";
  }
  if (!IsDate(fields.date)) {
    return "date must read yyyy/mm/dd and name a day of the calendar";
  }
  if (fields.makerTag != "QZ") {
    return "maker tag must be QZ: the tool recognises its headers by it";
  }
  // Either letter case passes, and the digits go into the header as typed.
  if (fields.vendorId.size() != 4 ||
      !std::all_of(fields.vendorId.begin(), fields.vendorId.end(), IsHexDigit)) {
    return "vendor id must be four hexadecimal digits";
  }
  if (fields.productId.size() != 4 ||
      !std::all_of(fields.productId.begin(), fields.productId.end(), IsHexDigit)) {
    return "product id must be four hexadecimal digits";
  }
  // The tool runs any other plan character as '1', which is never what was meant.
  if (fields.plan != '1' && fields.plan != '2' && fields.plan != '3') {
    return "plan must be 1 (microcontroller only), 2 (splitter, then microcontroller) or 3 (PD "
           "controller, then microcontroller)";
  }
  auto& b = out.bytes;
  // Any position that no field overwrites below keeps this slash.
  b.fill('/');
  // The mark is written byte by byte so that this program's own bytes never hold a header.
  b[kMarkPos] = '5';
  b[kMarkPos + 1] = 'A';
  b[kVersionLetterPos] = fields.versionLetter;
  std::copy_n(fields.versionDigits.begin(), 3, b.begin() + kVersionDigitsPos);
  std::copy_n(fields.date.begin(), kDateLength, b.begin() + kDatePos);
  std::copy_n(fields.makerTag.begin(), 2, b.begin() + kMakerTagPos);
  std::copy_n(fields.vendorId.begin(), 4, b.begin() + kVendorIdPos);
  std::copy_n(fields.productId.begin(), 4, b.begin() + kProductIdPos);
  b[kPlanPos] = fields.plan;
  return {};
}

// Judges only images that the plan sends: image 0 always, 1 and 2 for plan 2, 4 for plan 3. With
// plan 1, for example, all the others may be empty.
std::string CheckImageLengths(char plan, const std::array<std::uintmax_t, kImageCount>& lengths) {
  if (lengths[0] == 0) {
    return "image 0 is empty; every update erases the microcontroller and writes image 0";
  }
  if (lengths[0] > kMaxImage0Length) {
    return FormatText(
        "image 0 is %llu bytes; the microcontroller's boot loader is told its length in 16 bits, "
        "so it may be at most %u bytes",
        static_cast<unsigned long long>(lengths[0]), kMaxImage0Length);
  }
  if (plan == '2' && (lengths[1] == 0 || lengths[2] == 0)) {
    return FormatText("image %d is empty; plan 2 sends images 1 and 2 to the splitter",
                      lengths[1] == 0 ? 1 : 2);
  }
  if (plan == '3' && lengths[4] == 0) {
    return "image 4 is empty; plan 3 sends image 4 to the PD controller";
  }
  return {};
}

std::string DescribeReleaseFields() {
  const HeaderFields f;
  return FormatText("%c%s, %s, %s, %s, %s, %c", f.versionLetter, f.versionDigits.c_str(),
                    f.date.c_str(), f.makerTag.c_str(), f.vendorId.c_str(), f.productId.c_str(),
                    f.plan);
}

// Entry k is where the header before image k starts, and the last entry is the closing header,
// which no image follows. With a header of H bytes and first images of 10 and 20 bytes, the
// offsets begin 0, H + 10, 2H + 30.
std::array<std::size_t, kHeaderCount> HeaderOffsets(const ImageSet& images) {
  std::array<std::size_t, kHeaderCount> offsets{};
  std::size_t at = 0;
  for (std::size_t k = 0; k < kImageCount; ++k) {
    offsets[k] = at;
    at += kHeaderSize + images[k].size();
  }
  offsets[kImageCount] = at;
  return offsets;
}

std::vector<std::uint8_t> AssembleBundle(const BundleHeader& header, const ImageSet& images) {
  const auto* headerBytes = reinterpret_cast<const std::uint8_t*>(header.bytes.data());
  std::vector<std::uint8_t> bundle;
  // The closing header's offset plus its own length is the whole bundle, so the inserts below
  // never reallocate.
  bundle.reserve(HeaderOffsets(images)[kImageCount] + kHeaderSize);
  for (const auto& image : images) {
    bundle.insert(bundle.end(), headerBytes, headerBytes + kHeaderSize);
    bundle.insert(bundle.end(), image.begin(), image.end());
  }
  bundle.insert(bundle.end(), headerBytes, headerBytes + kHeaderSize);
  return bundle;
}

// Returns the lowest offset of a header pattern that is not listed in `allowed`. Patterns that
// straddle a header and its neighbouring image are found too, since the scan ignores those
// boundaries.
std::optional<std::size_t> FindStrayPattern(std::span<const std::uint8_t> bytes,
                                            std::span<const std::size_t> allowed) {
  // Added on the left rather than subtracted from the unsigned size, which would wrap for input
  // shorter than a pattern.
  for (std::size_t i = 0; i + kPatternSpan <= bytes.size(); ++i) {
    if (HeaderPatternAt(bytes, i) &&
        std::find(allowed.begin(), allowed.end(), i) == allowed.end()) {
      return i;
    }
  }
  return std::nullopt;
}

// The index goes into the seed, so each image gets its own byte sequence; at() throws for an index
// outside the length table.
std::vector<std::uint8_t> StandInImage(std::size_t index) {
  std::vector<std::uint8_t> image(kReleaseImageLengths.at(index));
  // xorshift32: the same bytes on every machine and compiler.
  std::uint32_t state = 0x9E3779B9U ^ static_cast<std::uint32_t>(index + 1) * 0x85EBCA6BU;
  for (auto& byte : image) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state >> 24);
    // The maker tag in a header contains 'Z', so an image without that byte cannot form a header
    // pattern by chance.
    if (byte == 'Z') {
      byte = 'z';
    }
  }
  return image;
}

}  // namespace quellmark
