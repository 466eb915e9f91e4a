#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace quellmark {

// How sysfs describes hidraw nodes, read from a sysfs tree rooted anywhere (tests build one in
// a temporary folder). Only plain files are read: no device is opened.

// The names of the hidraw nodes listed in <sysRoot>/class/hidraw ("hidraw2" before
// "hidraw10"); an empty list when the kernel has no hidraw class, nullopt when the folder can't
// be read.
std::optional<std::vector<std::string>> ListHidrawNames(const std::string& sysRoot);

// The sysfs folders behind one hidraw node.
struct HidrawSysfsEntry {
  // The HID device: holds `uevent` (with HID_ID) and `report_descriptor`.
  std::filesystem::path hidDevice;
  // The USB device the HID device belongs to, when it is on USB: holds idVendor, idProduct and
  // bcdDevice.
  std::optional<std::filesystem::path> usbDevice;
};

// Follows <sysRoot>/class/hidraw/<name> to its folders; nullopt when the node is not there.
std::optional<HidrawSysfsEntry> LocateHidraw(const std::string& sysRoot, const std::string& name);

// Vendor and product from the HID device's HID_ID (else from the USB device), the version
// number from the USB device's bcdDevice. Only USB devices have a version number in sysfs;
// any other reads as 0.
std::optional<HidAttributes> ReadHidAttributes(const HidrawSysfsEntry& entry);

// The USB device's place and serial number: its sysfs folder is named by bus and port chain
// ("1-2.3": bus 1, port 2 of the root hub, port 3 of the hub behind it), which stays the same
// while the adapter restarts on that port. Nothing for a device not on USB.
HidUnitIdentity ReadUnitIdentity(const HidrawSysfsEntry& entry);

// The capabilities parsed from the HID device's report descriptor.
std::optional<HidCapabilities> ReadHidCapabilities(const HidrawSysfsEntry& entry);

}  // namespace quellmark
