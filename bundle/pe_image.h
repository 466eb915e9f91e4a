#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quellmark {

// What the loader and the packer need of a Windows executable's headers: where its Authenticode
// signature (the certificate table, data directory entry 4) lies, and where the header checksum
// and that entry sit so that a signature can be removed. Parsed from bytes alone, every read
// bounds-checked: anything that is not a well-formed PE header is "not a PE file".

// The loader reads this many bytes from a file's start to find the headers. Linkers put them in
// the first few hundred bytes; a file whose headers lie further on is taken for unsigned.
inline constexpr std::size_t kPeHeadReadSize = 4096;

struct PeHeaders {
  std::uint32_t checksumOffset = 0;          // file offset of the optional header's CheckSum
  std::uint32_t certificateEntryOffset = 0;  // file offset of data directory entry 4 (8 bytes)
  // The entry itself. Unlike every other directory entry, its address is a file offset.
  std::uint32_t certificateOffset = 0;
  std::uint32_t certificateSize = 0;

  bool HasCertificateEntry() const { return certificateOffset != 0 || certificateSize != 0; }
};

// The headers of the PE file whose first bytes are `head`; nothing when `head` does not hold a
// whole, well-formed DOS header, PE signature, file header and optional header up to entry 4.
std::optional<PeHeaders> ParsePeHeaders(std::span<const std::uint8_t> head);

// Where a signature that ends the file begins: the certificate table's offset when the table is
// non-empty, lies after the headers and its last byte is the file's last byte. Nothing for an
// unsigned file or a table anywhere else (a signature followed by other bytes no longer holds).
std::optional<std::uint32_t> SignatureStartAtEnd(const PeHeaders& pe, std::uint64_t fileSize);

// Where the certificate table lies in a file of `fileSize` bytes, from its first byte to one
// past its last: nothing when there is no entry or the table does not lie whole in the file
// after the headers (a file cut or damaged after signing). What a signature's removal removes.
struct CertificateTable {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};
std::optional<CertificateTable> CertificateTableInFile(const PeHeaders& pe, std::uint64_t fileSize);

// The PE header checksum of `file`, its own four bytes at `checksumOffset` taken as zero: the
// 16-bit one's-complement-style sum of the file's little-endian words plus the file's length.
std::uint32_t PeChecksum(std::span<const std::uint8_t> file, std::uint32_t checksumOffset);

}  // namespace quellmark
