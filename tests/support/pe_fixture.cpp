/*
 * Writes a minimal PE header into a byte vector and appends a certificate table as signing would.
 * WritePeHeaders comes first: it clears the header area and sets the certificate entry from its
 * arguments, and AppendSignature then overwrites that entry with the table's real place and size.
 */
#include "tests/support/pe_fixture.h"

#include <algorithm>

#include "tests/support/bundle_fixture.h"

namespace quellmark::test {
namespace {

// Little-endian, lowest byte first: 0x20B in width 2 is stored as 0B 02.
void Put(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    file.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

}  // namespace

void WritePeHeaders(std::vector<std::uint8_t>& file, std::uint32_t certificateOffset,
                    std::uint32_t certificateSize) {
  std::fill_n(file.begin(), 0x200, std::uint8_t{0});
  file.at(0) = 'M';
  file.at(1) = 'Z';
  Put(file, 0x3C, kPeOffset, 4);
  file.at(kPeOffset) = 'P';
  file.at(kPeOffset + 1) = 'E';
  const std::size_t fileHeader = kPeOffset + 4;
  Put(file, fileHeader, 0x8664, 2);     // x86-64
  Put(file, fileHeader + 16, 0xF0, 2);  // the optional header's size
  const std::size_t optional = fileHeader + 20;
  Put(file, optional, 0x20B, 2);     // PE32+
  Put(file, optional + 108, 16, 4);  // directory entries
  Put(file, kPeCertificateEntryOffset, certificateOffset, 4);
  Put(file, kPeCertificateEntryOffset + 4, certificateSize, 4);
}

void AppendSignature(std::vector<std::uint8_t>& file, std::size_t tableSize) {
  // Rounds up to a multiple of 8: 100,001 becomes 100,008, and 100,000 stays.
  file.resize((file.size() + 7) / 8 * 8, 0);
  const auto offset = static_cast<std::uint32_t>(file.size());
  std::vector<std::uint8_t> table(tableSize, 0x30);
  // Patterns start at 64, 4160 and so on; a table of 128 bytes or less gets none.
  for (std::size_t at = 64; at + 64 < tableSize; at += 4096) {
    PlantPattern(table, at);
  }
  file.insert(file.end(), table.begin(), table.end());
  Put(file, kPeCertificateEntryOffset, offset, 4);
  Put(file, kPeCertificateEntryOffset + 4, static_cast<std::uint32_t>(tableSize), 4);
}

}  // namespace quellmark::test
