#pragma once

#include <string>
#include <string_view>

namespace quellmark {

// What tells one adapter from another across its restart into the boot loader, when the
// interface path does not: a restart re-enumerates the device under a new interface path (a new
// hidraw node, a new SetupAPI interface), but it comes back on the same USB port, and with the
// same serial number where it reports one. Either part may be unknown (empty): the system would
// not say (Wine's HID stack, for one, names no USB port), or the adapter reports no serial or a
// placeholder.
struct HidUnitIdentity {
  std::string portPath;  // the USB device's place: "1-2.3" on Linux, a location path on Windows
  std::string serial;    // usable serial numbers only (UsableSerial)

  bool Known() const { return !portPath.empty() || !serial.empty(); }
  bool operator==(const HidUnitIdentity&) const = default;
};

// `serial` when it can tell one adapter from another: not empty and not a placeholder made of a
// single repeated character ("0000", "FFFFFFFF", "        "). Otherwise empty.
std::string UsableSerial(std::string_view serial);

// Whether `candidate` is the unit `bound` names: every part both know agrees, and they know at
// least one part in common. A candidate whose identity can't be read is never the bound unit.
bool SameUnit(const HidUnitIdentity& bound, const HidUnitIdentity& candidate);

// How the log and the console name a unit: the port path, else the serial, else "unknown".
std::string UnitName(const HidUnitIdentity& identity);

// The name of the lock that makes one program at a time the updater of a unit, the same for
// every program and every run that meets it: from its port path where the system tells it (a
// restart into the boot loader keeps the port, even where the boot loader reports no serial),
// else from its serial. Units with neither share one name, since nothing tells them apart.
// Fit for a system object's name: a fixed prefix and hex digits, never a backslash, at most 64
// characters however long the port path or serial.
std::string UnitLockName(const HidUnitIdentity& identity);

}  // namespace quellmark
