/*
 * Takes an Authenticode signature out of a program held in memory and computes the PE header
 * checksum for the file a step will make. HandleSignature edits the bytes in place and leaves the
 * checksum's offset in the outcome. WithFixedChecksum needs that offset, and the bytes that will
 * follow the program, to patch a copy.
 */
#include "tools/packer/packer_signature.h"

#include <algorithm>

#include "base/text_format.h"

namespace quellmark {

std::string HandleSignature(const std::string& exePath, const char* step, SignatureRule rule,
                            std::vector<std::uint8_t>& exe, SignatureOutcome& outcome) {
  outcome = {};
  const std::optional<PeHeaders> pe = ParsePeHeaders(exe);
  if (!pe || !pe->HasCertificateEntry()) {
    return {};
  }
  const unsigned offset = pe->certificateOffset;
  const unsigned size = pe->certificateSize;
  if (rule == SignatureRule::kRefuse) {
    return FormatText(
        "%s: signed: pack first, then sign. Its signature (a certificate table of %u bytes at "
        "offset %u) covers the bytes a '%s' changes, so it would no longer hold; "
        "--drop-signature removes it, and the result must then be signed again",
        exePath.c_str(), size, offset, step);
  }
  const std::optional<CertificateTable> table = CertificateTableInFile(*pe, exe.size());
  if (!table) {
    return FormatText(
        "%s: its certificate table entry (%u bytes at offset %u) does not point into the file "
        "after its headers; nothing written",
        exePath.c_str(), size, offset);
  }
  exe.erase(exe.begin() + static_cast<std::ptrdiff_t>(table->begin),
            exe.begin() + static_cast<std::ptrdiff_t>(table->end));
  // The entry lies in the headers, ahead of the table, so the erase did not shift it. Its 8 bytes
  // are the table's offset and size.
  std::fill_n(exe.begin() + pe->certificateEntryOffset, 8, std::uint8_t{0});
  outcome.dropped = true;
  outcome.checksumOffset = pe->checksumOffset;
  return {};
}

std::vector<std::uint8_t> WithFixedChecksum(std::span<const std::uint8_t> program,
                                            std::span<const std::uint8_t> carried,
                                            std::uint32_t checksumOffset) {
  std::vector<std::uint8_t> file(program.begin(), program.end());
  file.insert(file.end(), carried.begin(), carried.end());
  // The sum covers program and carried bytes joined, though only the program part is returned.
  const std::uint32_t sum = PeChecksum(file, checksumOffset);
  std::vector<std::uint8_t> fixed(program.begin(), program.end());
  if (std::size_t{checksumOffset} + 4 <= fixed.size()) {
    for (std::size_t i = 0; i < 4; ++i) {
      // Low byte first: a sum of 0x00012345 is stored as 45 23 01 00.
      fixed[checksumOffset + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
  }
  return fixed;
}

}  // namespace quellmark
