#include "bundle/bundle_builder.h"

#include <algorithm>

namespace quellmark {
namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDate(const std::string& date) {
  if (date.size() != kDateLength || date[4] != '/' || date[7] != '/') {
    return false;
  }
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (i != 4 && i != 7 && (date[i] < '0' || date[i] > '9')) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ComposeHeader(const HeaderFields& fields, BundleHeader& out) {
  if (fields.versionLetter < 'A' || fields.versionLetter > 'Z') {
    return "version letter must be one upper-case letter (V, E or L)";
  }
  if (fields.versionDigits.size() != 3 ||
      !std::all_of(fields.versionDigits.begin(), fields.versionDigits.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return "version must be a letter and three decimal digits, like V309";
  }
  if (!IsDate(fields.date)) {
    return "date must read yyyy/mm/dd";
  }
  if (fields.makerTag != "QZ") {
    return "maker tag must be QZ: the tool recognises its headers by it";
  }
  if (fields.vendorId.size() != 4 ||
      !std::all_of(fields.vendorId.begin(), fields.vendorId.end(), IsHexDigit)) {
    return "vendor id must be four hexadecimal digits";
  }
  if (fields.productId.size() != 4 ||
      !std::all_of(fields.productId.begin(), fields.productId.end(), IsHexDigit)) {
    return "product id must be four hexadecimal digits";
  }
  if (fields.plan < 0x21 || fields.plan > 0x7E || fields.plan == '/') {
    return "plan must be one printable character (1, 2 or 3)";
  }
  auto& b = out.bytes;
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
  bundle.reserve(HeaderOffsets(images)[kImageCount] + kHeaderSize);
  for (const auto& image : images) {
    bundle.insert(bundle.end(), headerBytes, headerBytes + kHeaderSize);
    bundle.insert(bundle.end(), image.begin(), image.end());
  }
  bundle.insert(bundle.end(), headerBytes, headerBytes + kHeaderSize);
  return bundle;
}

std::optional<std::size_t> FindStrayPattern(std::span<const std::uint8_t> bytes,
                                            std::span<const std::size_t> allowed) {
  for (std::size_t i = 0; i + kPatternSpan <= bytes.size(); ++i) {
    if (HeaderPatternAt(bytes, i) &&
        std::find(allowed.begin(), allowed.end(), i) == allowed.end()) {
      return i;
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> StandInImage(std::size_t index) {
  std::vector<std::uint8_t> image(kReleaseImageLengths.at(index));
  // xorshift32: the same bytes on every machine and compiler.
  std::uint32_t state = 0x9E3779B9U ^ static_cast<std::uint32_t>(index + 1) * 0x85EBCA6BU;
  for (auto& byte : image) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state >> 24);
    if (byte == 'Z') {
      byte = 'z';
    }
  }
  return image;
}

}  // namespace quellmark
