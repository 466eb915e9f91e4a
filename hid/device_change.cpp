/*
 * Turns a decoded device notification into link state changes and events. Interface arrivals are
 * passed on unfiltered; a removal counts only when its path matches the one in the link's state,
 * and the flags, handles and removal event then follow in that order.
 */
#include "hid/device_change.h"

#include <algorithm>

#include "base/trace.h"

namespace quellmark {
namespace {

// Bytes outside A to Z pass unchanged, so non-ASCII UTF-8 letters must match exactly.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Interface paths on Windows differ in letter case between enumeration and notification.
bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  // The size test must come first: this form of std::equal would read past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldAscii(x) == FoldAscii(y);
         });
}

}  // namespace

void TraceDeviceChange(const DeviceChange& change) {
  if (!change.isInterface || change.kind == DeviceChangeKind::kOther) {
    return;
  }
  Trace("device %s: %s", change.kind == DeviceChangeKind::kArrival ? "arrival" : "removal",
        change.interfacePath.c_str());
}

bool OnDeviceChange(const DeviceChange& change, HidLink& link, HidLinkEvents& events) {
  switch (change.kind) {
    case DeviceChangeKind::kArrival:
      if (change.isInterface) {
        events.OnHidArrival();
      }
      return false;
    case DeviceChangeKind::kRemoval:
      break;
    case DeviceChangeKind::kOther:
      return false;
  }
  HidLinkState& state = link.State();
  if (!change.isInterface || !SamePathIgnoringCase(change.interfacePath, state.devicePath)) {
    return false;
  }
  // A repeated notice for the same path stops here, so OnAdapterRemoved isn't raised twice for one
  // removal.
  if (!state.deviceFound) {
    return true;
  }
  Trace("that was the adapter: its handles are closed");
  // deviceFound goes first: the reader's cancelled read then finds it clear and goes idle.
  state.deviceFound = false;
  state.readOpen = false;
  state.writeOpen = false;
  link.CloseHidDevice();
  events.OnAdapterRemoved();
  return true;
}

bool ArrivalOfAnotherUnit(const HidUnitIdentity& bound, const HidUnitIdentity& arriving) {
  return bound.Known() && arriving.Known() && !SameUnit(bound, arriving);
}

}  // namespace quellmark
