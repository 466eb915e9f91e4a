#pragma once

#include <string>

#include "hid/hid_link.h"
#include "hid/unit_identity.h"

namespace quellmark {

enum class DeviceChangeKind {
  kArrival,
  kRemoval,  // the removal is complete
  kOther,
};

// One device-change notification as the platform layer decodes it.
struct DeviceChange {
  DeviceChangeKind kind = DeviceChangeKind::kOther;
  bool isInterface = false;   // the notification names a device interface
  std::string interfacePath;  // UTF-8; meaningful only when isInterface
};

// Reacts to one notification: an arriving interface of any kind is passed on as OnHidArrival;
// the removal of the selected adapter (its path compared ignoring ASCII case) while deviceFound
// is set clears deviceFound, readOpen and writeOpen, then calls link.CloseHidDevice, then
// events.OnAdapterRemoved. Returns true when the notification named the selected adapter's
// interface being removed (whether or not anything was left to undo), false otherwise.
//
// Thread: the UI thread, the only one that changes the link's state besides its readers.
// The notice itself is traced once by whoever hands it to the links (TraceDeviceChange), not
// once per link.
bool OnDeviceChange(const DeviceChange& change, HidLink& link, HidLinkEvents& events);

// Whether an interface that arrived with identity `arriving` is known to belong to another unit
// than `bound`, the one a link is bound to: both are known and are not the same unit, so no walk
// bound to it would select the newcomer. What cannot be told apart counts as the unit's own,
// since a missed arrival would leave its restart unseen; the cost of one taken wrongly is only a
// later scan.
bool ArrivalOfAnotherUnit(const HidUnitIdentity& bound, const HidUnitIdentity& arriving);

// One support-trail line for a notice, for the one place that hands it to every link.
void TraceDeviceChange(const DeviceChange& change);

}  // namespace quellmark
