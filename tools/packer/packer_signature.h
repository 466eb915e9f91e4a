#pragma once

// The packer and an executable's Authenticode signature. A signature covers every byte before
// its certificate table, so any bundle step on a signed program breaks it; the release order
// is pack first, then sign. Internal to the packer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bundle/pe_image.h"
#include "tools/packer/packer.h"

namespace quellmark {

// What HandleSignature did to a program.
struct SignatureOutcome {
  bool dropped = false;
  std::uint32_t checksumOffset = 0;  // where the PE checksum sits, when dropped
};

// Refuses a signed `exe` ("signed: pack first, then sign") for `step` unless `rule` drops the
// signature: then the certificate table leaves `exe` and its directory entry is cleared.
// Returns an empty string when `exe` is ready for the step.
std::string HandleSignature(const std::string& exePath, const char* step, SignatureRule rule,
                            std::vector<std::uint8_t>& exe, SignatureOutcome& outcome);

// The program part of a file whose signature was dropped, with the header checksum set for the
// file it makes followed by `carried`.
std::vector<std::uint8_t> WithFixedChecksum(std::span<const std::uint8_t> program,
                                            std::span<const std::uint8_t> carried,
                                            std::uint32_t checksumOffset);

// What a step that dropped a signature adds to its report.
inline constexpr const char* kSignAgain =
    "; its signature was removed: the result must be signed again";

}  // namespace quellmark
