#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"

namespace quellmark {

// The header fields a release names. Defaults are this release's.
struct HeaderFields {
  char versionLetter = 'V';
  std::string versionDigits = "309";
  std::string date = "2018/09/28";
  std::string makerTag = "QZ";
  std::string vendorId = "10c4";
  std::string productId = "f402";
  char plan = '1';
};

// Builds the 34-byte header. Returns an empty string on success, otherwise what is wrong with
// which field (the loader would refuse or misread such a header).
std::string ComposeHeader(const HeaderFields& fields, BundleHeader& out);

using ImageSet = std::array<std::span<const std::uint8_t>, kImageCount>;

// Header, image 0, header, ..., image 4, closing header; all six headers identical.
std::vector<std::uint8_t> AssembleBundle(const BundleHeader& header, const ImageSet& images);

// Where each header starts inside an assembled bundle.
std::array<std::size_t, kHeaderCount> HeaderOffsets(const ImageSet& images);

// The first recognition pattern in `bytes` that does not start at one of `allowed`, if any.
std::optional<std::size_t> FindStrayPattern(std::span<const std::uint8_t> bytes,
                                            std::span<const std::size_t> allowed);

// This release's image lengths, and deterministic stand-in bytes of those lengths for builds
// without the real images. The stand-ins never contain 'Z', so no pattern can form in them.
inline constexpr std::array<std::uint32_t, kImageCount> kReleaseImageLengths = {34006, 8192, 262144,
                                                                                512, 193500};
std::vector<std::uint8_t> StandInImage(std::size_t index);

}  // namespace quellmark
