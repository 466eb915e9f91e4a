/*
 * Builds a throwaway copy of the directory layout Linux gives hidraw devices in sysfs, with a
 * device directory beside it. The constructor makes the empty roots, Add fills in one node per
 * call, and the destructor deletes the tree. An unset serial, HID id or descriptor leaves out its
 * file or line, giving a test an incomplete device.
 */
#include "tests/linux/fake_sysfs.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quellmark::test {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

}  // namespace

// Input and output each carry 63 fields of 8 bits behind the one-byte report ID, so a whole report
// is 64 bytes.
std::vector<std::uint8_t> AdapterReportDescriptor() {
  return {
      0x06, 0x00, 0xFF,  // Usage Page (0xFF00)
      0x09, 0x02,        // Usage (2)
      0xA1, 0x01,        // Collection (Application)
      0x85, 0x02,        //   Report ID (2)
      0x09, 0x01,        //   Usage (1)
      0x15, 0x00,        //   Logical Minimum (0)
      0x26, 0xFF, 0x00,  //   Logical Maximum (255)
      0x75, 0x08,        //   Report Size (8)
      0x95, 0x3F,        //   Report Count (63)
      0x81, 0x02,        //   Input (Data, Variable, Absolute)
      0x09, 0x01,        //   Usage (1)
      0x91, 0x02,        //   Output (Data, Variable, Absolute)
      0xC0,              // End Collection
  };
}

FakeSysfs::FakeSysfs() {
  std::string pattern = (fs::temp_directory_path() / "quellmark-sysfs-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  root_ = pattern;
  fs::create_directories(sysRoot() + "/class/hidraw");
  fs::create_directories(devRoot());
}

FakeSysfs::~FakeSysfs() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}

void FakeSysfs::Add(const FakeHidraw& node) const {
  const std::string name = "hidraw" + std::to_string(node.number);
  // Default ports differ per node: number 0 gets 1-2, number 1 gets 1-3.
  const std::string port = node.usbPort.value_or("1-" + std::to_string(node.number + 2));
  char hidName[32];
  std::snprintf(hidName, sizeof hidName, "0003:10C4:F402.%04X", node.number + 1);
  const fs::path usbDevice = fs::path(sysRoot()) / "devices/pci0000:00/0000:00:14.0/usb1" / port;
  const fs::path hidDevice = usbDevice / (port + ":1.0") / hidName;
  const fs::path nodeDir = hidDevice / "hidraw" / name;
  fs::create_directories(nodeDir);

  WriteFile(usbDevice / "idVendor", node.idVendor + "\n");
  WriteFile(usbDevice / "idProduct", node.idProduct + "\n");
  WriteFile(usbDevice / "bcdDevice", node.bcdDevice + "\n");
  if (node.serial) {
    WriteFile(usbDevice / "serial", *node.serial + "\n");
  }
  std::string uevent = "DRIVER=hid-generic\n";
  if (node.hidId) {
    uevent += "HID_ID=" + *node.hidId + "\n";
  }
  uevent += "HID_NAME=Corvane Pelorix\nHID_PHYS=usb-0000:00:14.0-2/input0\nMODALIAS=hid:b0003\n";
  WriteFile(hidDevice / "uevent", uevent);
  if (node.descriptor) {
    // Copied by iterator range, since the descriptor can hold zero bytes.
    WriteFile(hidDevice / "report_descriptor",
              std::string(node.descriptor->begin(), node.descriptor->end()));
  }
  WriteFile(nodeDir / "uevent",
            "MAJOR=247\nMINOR=" + std::to_string(node.number) + "\nDEVNAME=" + name + "\n");
  // The target is relative to the directory holding the link. Adding the same number twice throws
  // here because the link exists.
  fs::create_directory_symlink(fs::relative(nodeDir, fs::path(sysRoot()) / "class/hidraw"),
                               fs::path(sysRoot()) / "class/hidraw" / name);
  if (node.deviceNode) {
    WriteFile(fs::path(devRoot()) / name, "");
  }
}

}  // namespace quellmark::test
