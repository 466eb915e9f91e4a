/*
 * Writes and checks the digest record that may follow a bundle. Composing hashes the bundle and
 * appends the digest to the magic as hex, high nibble first. Checking tests magic, length, newline
 * and digits before it hashes, so a malformed record is told apart from a mismatch without
 * computing a digest.
 */
#include "bundle/integrity_record.h"

#include <algorithm>

#include "bundle/sha256.h"

namespace quellmark {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Upper case yields -1 like any other non-digit, since ComposeIntegrityRecord writes lower case
// only.
int HexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

}  // namespace

std::vector<std::uint8_t> ComposeIntegrityRecord(std::span<const std::uint8_t> bundle) {
  Sha256Digest digest{};
  if (!Sha256({bundle}, digest)) {
    return {};
  }
  std::vector<std::uint8_t> record(kIntegrityMagic.begin(), kIntegrityMagic.end());
  for (const std::uint8_t byte : digest) {
    record.push_back(static_cast<std::uint8_t>(kHexDigits[byte >> 4]));
    record.push_back(static_cast<std::uint8_t>(kHexDigits[byte & 0x0F]));
  }
  record.push_back('\n');
  return record;
}

IntegrityState CheckIntegrityRecord(std::span<const std::uint8_t> bundle,
                                    std::span<const std::uint8_t> trailer) {
  // The size test comes first because std::equal would read past a shorter trailer.
  if (trailer.size() < kIntegrityMagic.size() ||
      !std::equal(kIntegrityMagic.begin(), kIntegrityMagic.end(), trailer.begin())) {
    return IntegrityState::kAbsent;
  }
  if (trailer.size() < kIntegrityRecordSize || trailer[kIntegrityRecordSize - 1] != '\n') {
    return IntegrityState::kMalformed;
  }
  Sha256Digest stored{};
  const std::span<const std::uint8_t> hex = trailer.subspan(kIntegrityMagic.size(), 64);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      return IntegrityState::kMalformed;
    }
    // Undoes the split made when composing: "a3" gives 10 * 16 + 3 = 163.
    stored[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  Sha256Digest actual{};
  if (!Sha256({bundle}, actual) || actual != stored) {
    return IntegrityState::kMismatch;
  }
  return IntegrityState::kHolds;
}

}  // namespace quellmark
