#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"

namespace quellmark {

// The header fields a release names. The defaults are this release's, and the only place they
// are written down: the stand-in build and the packer's usage take them from here.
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
// which field and what it accepts: only what the tool reads as meant (version letters V, E, L;
// plans 1, 2, 3; a calendar date; the maker tag QZ; hexadecimal ids).
std::string ComposeHeader(const HeaderFields& fields, BundleHeader& out);

// "V309, 2018/09/28, QZ, 10c4, f402, 1": the defaults, for messages.
std::string DescribeReleaseFields();

// The boot loader learns image 0's length in 16 bits.
inline constexpr unsigned kMaxImage0Length = 65535;

// Refuses images an update under `plan` would flash wrongly: an empty or oversized image 0, and
// an empty image for a chip the plan programs (images 1 and 2 under plan 2, image 4 under plan
// 3). An image the plan never sends may be empty. Empty string when they can flash.
std::string CheckImageLengths(char plan, const std::array<std::uintmax_t, kImageCount>& lengths);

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
