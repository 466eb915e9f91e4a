#include "hid/unit_identity.h"

#include <algorithm>

namespace quellmark {

std::string UsableSerial(std::string_view serial) {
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

}  // namespace quellmark
