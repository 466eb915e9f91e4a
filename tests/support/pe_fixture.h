#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quellmark::test {

// The smallest header a 64-bit Windows program has for the loader and the packer: "MZ", the
// PE signature at 0x80, a file header, and an optional header with 16 directory entries.
inline constexpr std::uint32_t kPeOffset = 0x80;
inline constexpr std::uint32_t kPeChecksumOffset = kPeOffset + 24 + 64;
inline constexpr std::uint32_t kPeCertificateEntryOffset = kPeOffset + 24 + 112 + 4 * 8;

// Writes those headers over the first bytes of `file` (at least 512 bytes), the certificate
// entry as given.
void WritePeHeaders(std::vector<std::uint8_t>& file, std::uint32_t certificateOffset,
                    std::uint32_t certificateSize);

// What signing does: zero bytes up to an 8-byte boundary, then a certificate table of
// `tableSize` bytes (a multiple of 8), and entry 4 pointing at it. The table holds header
// patterns, so a loader that looked into it would count them.
void AppendSignature(std::vector<std::uint8_t>& file, std::size_t tableSize);

}  // namespace quellmark::test
