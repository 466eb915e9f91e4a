#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quellmark {

// An optional record right after a bundle's closing header: the SHA-256 of the bundle, every
// byte from header 0 to the end of the closing header. The bundle's own checksums cover images
// 0 and 4 only; the record covers the splitter's images, every image length (a byte moved from
// one image to the next keeps any sum of the images alone) and header 0's fields that steer an
// update. It is ASCII with no 'Z' and no "5A", so no header pattern can start or end in it,
// and a loader that does not know it ignores it like any bytes after the closing header.
//
//   "quellmark-integrity sha256 " + 64 lower-case hexadecimal digits + "\n"
inline constexpr std::string_view kIntegrityMagic = "quellmark-integrity sha256 ";
inline constexpr std::size_t kIntegrityRecordSize = kIntegrityMagic.size() + 64 + 1;

enum class IntegrityState {
  kAbsent,     // the bytes after the closing header do not begin with the record's magic
  kHolds,      // a well-formed record whose digest matches the bundle
  kMismatch,   // a well-formed record whose digest does not match: the bundle changed
  kMalformed,  // the magic, then anything but 64 lower-case hex digits and "\n"
};

// The record for `bundle` (header 0 to the closing header's last byte); empty when the
// platform's hash failed.
std::vector<std::uint8_t> ComposeIntegrityRecord(std::span<const std::uint8_t> bundle);

// Judges `trailer`, the bytes after the closing header of `bundle`. A record may be followed by
// further bytes, which are then ignored as bytes after a closing header always were. A failure
// of the platform's hash counts as a mismatch: nothing unchecked is called whole.
IntegrityState CheckIntegrityRecord(std::span<const std::uint8_t> bundle,
                                    std::span<const std::uint8_t> trailer);

}  // namespace quellmark
