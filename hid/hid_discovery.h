#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_link_state.h"

namespace quellmark {

// The adapter's device version number and top-level collection: constants of the adapter, not
// of the bundle, which gives only the vendor and product ids.
inline constexpr std::uint16_t kAdapterVersionNumber = 0x0100;
inline constexpr std::uint16_t kAdapterUsagePage = 0xFF00;
inline constexpr std::uint16_t kAdapterUsage = 0x0002;

// The adapter's collection, with reports the link's 64-byte buffers can hold; else another
// interface of the adapter, or one the link cannot serve.
bool IsAdapterCollection(const HidCapabilities& caps);

// One interface of the vendor, as a listing of the attached adapters shows it.
struct HidUnitListing {
  std::string path;
  HidUnitIdentity identity;
  std::uint16_t productId = 0;
  bool adapter = false;  // meets every criterion of the walk; else another product of the vendor
};

// The name a user picks a unit by (`--device`): its port path, else its serial, else (where the
// system gives no identity) its interface path, which holds only until the unit restarts.
std::string UnitChoiceName(const HidUnitListing& unit);

// Finds the adapter among the backend's interfaces, records it in the link's state and holds
// the read and write handles of the current opening.
//
// Thread: the UI thread only. Lifetime: `backend` and `state` outlive this object; destroying
// it closes the handles it still holds. The link's reader and writer may use readHandle() and
// writeHandle() between an opening and the next OpenHidDevice or CloseHidDevice, which retire
// them.
class HidDiscovery {
 public:
  HidDiscovery(HidBackend& backend, HidLinkState& state);
  HidDiscovery(const HidDiscovery&) = delete;
  HidDiscovery& operator=(const HidDiscovery&) = delete;

  // True when the first interface, in enumeration order, with this vendor id, product id, version
  // number, usage page 0xFF00 and usage 2 (and reports that fit 64 bytes) was selected, whether
  // or not its handles opened; the caller checks readOpen and writeOpen. False otherwise, with the
  // earlier opening, if any, left as it was. Either way vendorSeen and otherProductId tell what
  // the walk met.
  bool OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId, std::uint16_t versionNumber);
  // Clears readOpen and writeOpen and closes both handles; deviceFound and devicePath stay.
  void CloseHidDevice();

  // Binds every later walk to the unit selected last, so that after its restart into the boot
  // loader no other adapter is taken for it: only an interface of the same identity is
  // selected. Where the system gives no identity, only an adapter that was not among those
  // matching when the unit was selected can be it, and only while there is exactly one such;
  // with more, unitAmbiguous is set and nothing is selected. Does nothing when already bound
  // or when nothing was ever selected.
  void HoldUnit();
  // Back to the first match, for the next update.
  void ReleaseUnit();
  // Until called again (with an empty name), only the unit that UnitChoiceName() calls `name`
  // is selected; once a unit is held, the held unit's rule takes over.
  void PinUnit(const std::string& name) { pinned_ = name; }

  // Every interface of `vendorId` present now, the adapters among them marked as the walk
  // would select them; nothing is opened but the query handles.
  std::vector<HidUnitListing> ListUnits(std::uint16_t vendorId, std::uint16_t productId,
                                        std::uint16_t versionNumber);

  // nullptr while no handle is open.
  const std::shared_ptr<HidHandle>& readHandle() const { return readHandle_; }
  const std::shared_ptr<HidHandle>& writeHandle() const { return writeHandle_; }

 private:
  HidBackend& backend_;
  HidLinkState& state_;
  std::shared_ptr<HidHandle> readHandle_;
  std::shared_ptr<HidHandle> writeHandle_;

  // Whether a matching interface may be selected, given the unit held, if any.
  bool Accepts(const std::string& path);

  struct HeldUnit {
    HidUnitIdentity identity;
    std::vector<std::string> others;  // adapters matching beside it, for a unit with no identity
  };
  std::optional<HeldUnit> held_;
  std::string pinned_;
  std::string selectedPath_;  // of the last selection, kept across removals
  // The paths of every adapter that matched in the walk that selected the current unit.
  std::vector<std::string> matchingAtSelection_;
};

}  // namespace quellmark
