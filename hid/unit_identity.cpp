/*
 * Filters serial numbers, compares two identities, and turns an identity into a display name or a
 * lock name. The functions keep no state. The others take any nonempty serial as real, so
 * placeholders must go through UsableSerial first. Both names prefer the port path to the serial.
 */
#include "hid/unit_identity.h"

#include <algorithm>
#include <cstdint>

#include "base/text_format.h"

namespace quellmark {

std::string UsableSerial(std::string_view serial) {
  // The empty test must come first, since front() needs a character. A one-character serial also
  // counts as a placeholder.
  const bool placeholder =
      serial.empty() || std::all_of(serial.begin(), serial.end(),
                                    [first = serial.front()](char c) { return c == first; });
  return placeholder ? std::string() : std::string(serial);
}

bool SameUnit(const HidUnitIdentity& bound, const HidUnitIdentity& candidate) {
  bool agreed = false;
  if (!bound.portPath.empty() && !candidate.portPath.empty()) {
    if (bound.portPath != candidate.portPath) {
      return false;
    }
    agreed = true;
  }
  // A differing serial rejects even when the ports matched. Port "1-2" alone against serial "A7"
  // alone compares nothing and gives false.
  if (!bound.serial.empty() && !candidate.serial.empty()) {
    if (bound.serial != candidate.serial) {
      return false;
    }
    agreed = true;
  }
  return agreed;
}

std::string UnitName(const HidUnitIdentity& identity) {
  if (!identity.portPath.empty()) {
    return identity.portPath;
  }
  return identity.serial.empty() ? std::string("unknown") : identity.serial;
}

namespace {

// 64-bit FNV-1a: names of a bounded length from text of any length and any bytes. Two units
// whose ports collide would only share a lock, which errs on the safe side.
std::uint64_t Fnv1a64(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // Without the cast, a signed char above 0x7F would sign-extend and change the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

std::string UnitLockName(const HidUnitIdentity& identity) {
  if (!identity.portPath.empty()) {
    return FormatText("QuellmarkPelorixUnit-port-%016llx",
                      static_cast<unsigned long long>(Fnv1a64(identity.portPath)));
  }
  if (!identity.serial.empty()) {
    return FormatText("QuellmarkPelorixUnit-serial-%016llx",
                      static_cast<unsigned long long>(Fnv1a64(identity.serial)));
  }
  return "QuellmarkPelorixUnit-unknown";
}

}  // namespace quellmark
