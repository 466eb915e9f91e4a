/*
 * Finds the few header fields of a Windows executable that matter for its signature, and computes
 * the header checksum. ParsePeHeaders walks from the DOS header to data directory entry 4 and
 * returns file offsets and the raw entry. It does not compare that entry with the file's size; the
 * two functions taking `fileSize` do so, one for a table that ends the file, the other for a table
 * anywhere after the headers. No state is kept between calls.
 */
#include "bundle/pe_image.h"

namespace quellmark {
namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kNewHeaderOffsetPos = 0x3C;  // e_lfanew
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kOptionalHeaderSizePos = 16;  // in the file header
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kChecksumPos = 64;  // in the optional header, both kinds
constexpr std::size_t kCertificateEntry = 4;
constexpr std::size_t kDirectoryEntrySize = 8;

std::optional<std::uint32_t> Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Subtracting after the first test avoids the overflow that `at + 2` could have. With 10 bytes,
  // position 8 is readable and position 9 is not.
  if (at > bytes.size() || bytes.size() - at < 2) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8);
}

std::optional<std::uint32_t> Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  const auto low = Read16(bytes, at);
  const auto high = Read16(bytes, at + 2);
  if (!low || !high) {
    return std::nullopt;
  }
  // Little-endian: the bytes 78 56 34 12 give 0x5678 and 0x1234, joined to 0x12345678.
  return *low | *high << 16;
}

}  // namespace

std::optional<PeHeaders> ParsePeHeaders(std::span<const std::uint8_t> head) {
  if (head.size() < kDosHeaderSize || head[0] != 'M' || head[1] != 'Z') {
    return std::nullopt;
  }
  // Dereferencing without a test relies on the size check above: the field fills bytes 60 to 63 of
  // the 64 required.
  const std::size_t pe = *Read32(head, kNewHeaderOffsetPos);
  // The order matters: `pe` must be within `head` before the subtraction, and 24 bytes must remain
  // before the signature bytes and the file header are read.
  if (pe < kDosHeaderSize || pe > head.size() || head.size() - pe < 4 + kFileHeaderSize ||
      head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) {
    return std::nullopt;
  }
  const std::size_t fileHeader = pe + 4;
  const std::size_t optional = fileHeader + kFileHeaderSize;
  const std::uint32_t optionalSize = *Read16(head, fileHeader + kOptionalHeaderSizePos);
  const auto magic = Read16(head, optional);
  if (!magic || (*magic != kMagicPe32 && *magic != kMagicPe32Plus)) {
    return std::nullopt;
  }
  // The two kinds differ in the width of five fields before the directory count.
  const std::size_t countPos = *magic == kMagicPe32 ? 92 : 108;
  const std::size_t directories = countPos + 4;
  // Entry 4 starts at 96 + 32 = 128 for PE32 and at 112 + 32 = 144 for PE32+, so the optional
  // header must span at least 136 or 152 bytes.
  const std::size_t entry = directories + kCertificateEntry * kDirectoryEntrySize;
  const auto count = Read32(head, optional + countPos);
  if (!count || *count <= kCertificateEntry || optionalSize < entry + kDirectoryEntrySize) {
    return std::nullopt;
  }
  const auto address = Read32(head, optional + entry);
  const auto size = Read32(head, optional + entry + 4);
  if (!address || !size) {
    return std::nullopt;
  }
  PeHeaders headers;
  headers.checksumOffset = static_cast<std::uint32_t>(optional + kChecksumPos);
  headers.certificateEntryOffset = static_cast<std::uint32_t>(optional + entry);
  headers.certificateOffset = *address;
  headers.certificateSize = *size;
  return headers;
}

std::optional<std::uint32_t> SignatureStartAtEnd(const PeHeaders& pe, std::uint64_t fileSize) {
  // Added in 64 bits, since two 32-bit fields can sum past 4 GiB and would otherwise wrap to a
  // small, plausible end.
  const std::uint64_t end = std::uint64_t{pe.certificateOffset} + pe.certificateSize;
  if (pe.certificateSize == 0 || end != fileSize ||
      pe.certificateOffset < pe.certificateEntryOffset + kDirectoryEntrySize) {
    return std::nullopt;
  }
  return pe.certificateOffset;
}

std::optional<CertificateTable> CertificateTableInFile(const PeHeaders& pe,
                                                       std::uint64_t fileSize) {
  const CertificateTable table{pe.certificateOffset,
                               std::uint64_t{pe.certificateOffset} + pe.certificateSize};
  if (!pe.HasCertificateEntry() || table.end > fileSize ||
      pe.certificateOffset < pe.certificateEntryOffset + kDirectoryEntrySize) {
    return std::nullopt;
  }
  return table;
}

std::uint32_t PeChecksum(std::span<const std::uint8_t> file, std::uint32_t checksumOffset) {
  const auto byteAt = [&](std::size_t i) -> std::uint32_t {
    // Zero past the end pads a file of odd length to a whole last word.
    if (i >= file.size() || (i >= checksumOffset && i - checksumOffset < 4)) {
      return 0;
    }
    return file[i];
  };
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    sum += byteAt(i) | byteAt(i + 1) << 8;
    // Adds the carry back into the low 16 bits: 0xFFFF + 0x0002 = 0x10001 becomes 0x0002. Folding
    // at every word keeps the sum from overflowing, however long the file.
    sum = (sum & 0xFFFFU) + (sum >> 16);
  }
  sum = (sum & 0xFFFFU) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace quellmark
