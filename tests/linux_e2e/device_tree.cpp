/*
 * Writes the directories, attribute files and links that stand for a USB bus and the adapters on
 * it, and puts a served file in place of each device node. Paths are derived from a Plugging, each
 * nested in the one before: USB device, HID device, hidraw node. Creating and removing therefore
 * agree only if they get the same port and minor. CreateBus comes before the first Create, which
 * needs the class directory for its link. The node under the device root is bound and unbound
 * separately from the sysfs entries.
 */
#include "tests/linux_e2e/device_tree.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/text_format.h"

namespace quellmark::e2e {
namespace {

namespace fs = std::filesystem;

// Relative to the sysfs root. The PCI address is repeated in the root hub's path and in HidPhys,
// so all three change together.
const char* const kController = "/devices/pci0000:00/0000:00:14.0";
const char* const kRootHub = "/devices/pci0000:00/0000:00:14.0/usb1";

// Keeps the first error and turns every later step into a no-op, so callers can chain steps and
// look at error() once at the end.
class Builder {
 public:
  explicit Builder(const std::string& sysRoot) : root_(sysRoot) {}

  void Dir(const std::string& path) {
    if (error_.empty()) {
      std::error_code ec;
      fs::create_directories(root_ + path, ec);
      Check(ec, path);
    }
  }
  void File(const std::string& path, const std::string& content) {
    if (error_.empty()) {
      std::ofstream out(root_ + path, std::ios::binary | std::ios::trunc);
      out << content;
      // A failed open leaves the stream in a failed state, so this one check covers opening,
      // writing and flushing, even for empty content.
      if (!out.flush()) {
        error_ = "cannot write " + root_ + path;
      }
    }
  }
  // A relative link, as sysfs makes them, so that it resolves below any root.
  void Link(const std::string& path, const std::string& target) {
    if (error_.empty()) {
      // Both paths start at the sysfs root: a link at /class/hidraw/hidraw0 to /devices/x becomes
      // ../../devices/x.
      const fs::path from = fs::path(path).parent_path();
      std::error_code ec;
      // Fails if the link already exists, so the same entries can't be created twice without a
      // Remove between.
      fs::create_symlink(fs::path(target).lexically_relative(from), root_ + path, ec);
      Check(ec, path);
    }
  }
  // A device directory: its uevent and its subsystem link.
  void Device(const std::string& path, const std::string& subsystemDir, const std::string& uevent) {
    // The directory comes first, since neither writing a file nor making a link creates its
    // parent.
    Dir(path);
    File(path + "/uevent", uevent);
    Link(path + "/subsystem", subsystemDir);
  }
  std::string error() const { return error_; }

 private:
  void Check(const std::error_code& ec, const std::string& path) {
    if (ec && error_.empty()) {
      error_ = root_ + path + ": " + ec.message();
    }
  }
  std::string root_;
  std::string error_;
};

// Hex without leading zeros: 0x1d6b, 0x0002 and 0x0612 give 1d6b/2/612.
std::string UsbProduct(const Plugging& p) {
  return FormatText("%x/%x/%x", unsigned{p.vendorId}, unsigned{p.productId},
                    unsigned{p.versionNumber});
}

}  // namespace

DeviceTree::DeviceTree(std::string sysRoot, std::string devRoot)
    : sys_(std::move(sysRoot)), dev_(std::move(devRoot)) {}

std::string DeviceTree::UsbDevpath(const Plugging& p) {
  return std::string(kRootHub) + FormatText("/1-%u", p.port);
}

// The last part is hex too: sequence 10 ends in .000A. The interface directory in the middle must
// match the one Create builds.
std::string DeviceTree::HidDevpath(const Plugging& p) {
  return UsbDevpath(p) + FormatText("/1-%u:1.0/0003:%04X:%04X.%04X", p.port, unsigned{p.vendorId},
                                    unsigned{p.productId}, p.hidSequence);
}

std::string DeviceTree::HidPhys(const Plugging& p) {
  return FormatText("usb-0000:00:14.0-%u/input0", p.port);
}

std::string DeviceTree::HidrawDevpath(const Plugging& p) {
  return HidDevpath(p) + "/hidraw/" + NodeName(p);
}

std::string DeviceTree::NodeName(const Plugging& p) { return FormatText("hidraw%u", p.minor); }

std::string DeviceTree::CreateBus() const {
  Builder b(sys_);
  for (const char* dir : {"/class/hidraw", "/bus/usb", "/bus/hid", "/bus/pci"}) {
    b.Dir(dir);
  }
  b.Dir("/devices/pci0000:00");
  b.File("/devices/pci0000:00/uevent", "");
  b.Device(kController, "/bus/pci", "DRIVER=xhci_hcd\nPCI_SLOT_NAME=0000:00:14.0\n");
  b.Device(kRootHub, "/bus/usb",
           "MAJOR=189\nMINOR=0\nDEVNAME=bus/usb/001/001\nDEVTYPE=usb_device\nDRIVER=usb\n"
           "PRODUCT=1d6b/2/612\nTYPE=9/0/1\nBUSNUM=001\nDEVNUM=001\n");
  return b.error();
}

std::string DeviceTree::Create(const Plugging& p) const {
  Builder b(sys_);
  const std::string usb = UsbDevpath(p);
  // The minor is the device number less one, as with the root hub's 1 and 0, so number 2 gets
  // minor 1. The number must be at least 1, or the unsigned subtraction wraps.
  b.Device(usb, "/bus/usb",
           FormatText("MAJOR=189\nMINOR=%u\nDEVNAME=bus/usb/001/%03u\nDEVTYPE=usb_device\n"
                      "DRIVER=usb\nPRODUCT=%s\nTYPE=0/0/0\nBUSNUM=001\nDEVNUM=%03u\n",
                      p.usbDeviceNumber - 1, p.usbDeviceNumber, UsbProduct(p).c_str(),
                      p.usbDeviceNumber));
  b.File(usb + "/idVendor", FormatText("%04x\n", unsigned{p.vendorId}));
  b.File(usb + "/idProduct", FormatText("%04x\n", unsigned{p.productId}));
  b.File(usb + "/bcdDevice", FormatText("%04x\n", unsigned{p.versionNumber}));
  b.File(usb + "/product", p.name + "\n");
  b.File(usb + "/busnum", "1\n");
  b.File(usb + "/devnum", FormatText("%u\n", p.usbDeviceNumber));
  // Without a serial number the file is absent, while HID_UNIQ below is still written, with an
  // empty value.
  if (!p.serial.empty()) {
    b.File(usb + "/serial", p.serial + "\n");
  }

  const std::string interface = usb + FormatText("/1-%u:1.0", p.port);
  b.Device(interface, "/bus/usb",
           FormatText("DEVTYPE=usb_interface\nDRIVER=usbhid\nPRODUCT=%s\nTYPE=0/0/0\n"
                      "INTERFACE=3/0/0\n",
                      UsbProduct(p).c_str()));
  b.File(interface + "/bInterfaceNumber", "00\n");
  b.File(interface + "/bInterfaceClass", "03\n");

  const std::string hid = HidDevpath(p);
  b.Device(
      hid, "/bus/hid",
      FormatText("DRIVER=hid-generic\nHID_ID=0003:%08X:%08X\nHID_NAME=%s\n"
                 "HID_PHYS=%s\nHID_UNIQ=%s\n"
                 "MODALIAS=hid:b0003g0001v%08Xp%08X\n",
                 unsigned{p.vendorId}, unsigned{p.productId}, p.name.c_str(), HidPhys(p).c_str(),
                 p.serial.c_str(), unsigned{p.vendorId}, unsigned{p.productId}));
  // Raw bytes, zeros included, with no newline added: the iterator pair sets the length.
  b.File(hid + "/report_descriptor",
         std::string(p.reportDescriptor.begin(), p.reportDescriptor.end()));

  const std::string raw = HidrawDevpath(p);
  b.Device(
      raw, "/class/hidraw",
      FormatText("MAJOR=%u\nMINOR=%u\nDEVNAME=%s\n", kHidrawMajor, p.minor, NodeName(p).c_str()));
  b.File(raw + "/dev", FormatText("%u:%u\n", kHidrawMajor, p.minor));
  b.Link(raw + "/device", hid);
  b.Link("/class/hidraw/" + NodeName(p), raw);
  return b.error();
}

std::string DeviceTree::Remove(const Plugging& p) const {
  std::error_code ec;
  fs::remove(sys_ + "/class/hidraw/" + NodeName(p), ec);
  if (!ec) {
    // Takes the interface, HID and hidraw directories with it. Links inside are deleted without
    // being followed, so the shared /bus and /class directories stay. The class link went first,
    // so it never dangles.
    fs::remove_all(sys_ + UsbDevpath(p), ec);
  }
  return ec ? "removing the sysfs entries: " + ec.message() : std::string();
}

std::string DeviceTree::BindNode(const Plugging& p, const std::string& file) const {
  const std::string node = dev_ + "/" + NodeName(p);
  // A node of the machine's own /dev shows through the overlay: replace it.
  if (::unlink(node.c_str()) != 0 && errno != ENOENT) {
    return FormatText("cannot remove %s: %s", node.c_str(), std::strerror(errno));
  }
  // A bind mount needs an existing target, so an empty file serves as the mount point.
  std::ofstream(node).close();
  if (::mount(file.c_str(), node.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return FormatText("cannot bind %s on %s: %s", file.c_str(), node.c_str(), std::strerror(errno));
  }
  return {};
}

std::string DeviceTree::UnbindNode(const Plugging& p) const {
  const std::string node = dev_ + "/" + NodeName(p);
  // Detaching works even while a program holds the node open, where a plain unmount would report
  // it busy. It must come before the unlink, which fails on a mount point.
  if (::umount2(node.c_str(), MNT_DETACH) != 0) {
    return FormatText("cannot unmount %s: %s", node.c_str(), std::strerror(errno));
  }
  if (::unlink(node.c_str()) != 0) {
    return FormatText("cannot remove %s: %s", node.c_str(), std::strerror(errno));
  }
  return {};
}

}  // namespace quellmark::e2e
