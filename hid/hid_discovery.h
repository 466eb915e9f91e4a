#pragma once

#include <cstdint>
#include <memory>

#include "hid/hid_backend.h"
#include "hid/hid_link_state.h"

namespace quellmark {

// The adapter's top-level collection; constants of the adapter, not of the bundle.
inline constexpr std::uint16_t kAdapterUsagePage = 0xFF00;
inline constexpr std::uint16_t kAdapterUsage = 0x0002;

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

  // nullptr while no handle is open.
  const std::shared_ptr<HidHandle>& readHandle() const { return readHandle_; }
  const std::shared_ptr<HidHandle>& writeHandle() const { return writeHandle_; }

 private:
  HidBackend& backend_;
  HidLinkState& state_;
  std::shared_ptr<HidHandle> readHandle_;
  std::shared_ptr<HidHandle> writeHandle_;
};

}  // namespace quellmark
