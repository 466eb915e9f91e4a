#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quellmark::e2e {

// One appearance of the adapter on the USB bus, as the kernel names it.
struct Plugging {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t versionNumber = 0;  // bcdDevice
  unsigned hidSequence = 1;         // the NNNN of 0003:VVVV:PPPP.NNNN, new on every plug
  unsigned usbDeviceNumber = 2;     // new on every plug, as on re-enumeration
  unsigned minor = 0;               // hidrawN
  unsigned port = 2;                // the root hub's port it is plugged into: USB device 1-<port>
  std::string name;
  std::string serial;  // the USB device's serial number string; empty: it reports none
  std::vector<std::uint8_t> reportDescriptor;
};

// The part of sysfs and /dev the kernel would show for an adapter on a port of the first USB
// bus, built at the real paths inside a private mount namespace (a tmpfs on /sys, an overlay
// on /dev). Only what a hidraw user reads: the class link, uevent files, subsystem links, the
// report descriptor and the USB device's idVendor, idProduct and bcdDevice.
//
// Every call returns an empty string or what failed. Thread: one at a time.
class DeviceTree {
 public:
  static constexpr unsigned kHidrawMajor = 247;

  DeviceTree(std::string sysRoot, std::string devRoot);

  // The host controller and root hub, which stay.
  std::string CreateBus() const;
  std::string Create(const Plugging& p) const;
  std::string Remove(const Plugging& p) const;
  // Puts `file` (the served device file) at /dev/hidrawN, or takes it away again. Open
  // handles keep the file.
  std::string BindNode(const Plugging& p, const std::string& file) const;
  std::string UnbindNode(const Plugging& p) const;

  // DEVPATHs, as in uevents: below /sys, starting with "/devices/".
  static std::string UsbDevpath(const Plugging& p);
  static std::string HidDevpath(const Plugging& p);
  static std::string HidrawDevpath(const Plugging& p);
  static std::string NodeName(const Plugging& p);
  // HID_PHYS, which names the port and the interface.
  static std::string HidPhys(const Plugging& p);

 private:
  std::string sys_;
  std::string dev_;
};

}  // namespace quellmark::e2e
