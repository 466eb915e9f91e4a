/*
 * Turns an adapter's joins and leaves into changes of the hidraw file, the device tree and the
 * uevents. Attach() fills plugging_ and everything is built from it; Detach() uses the same values
 * again, so the removal names the device that was added. A step that fails does not stop the ones
 * after it: Check() reports it and sets failed_.
 */
#include "tests/linux_e2e/hidraw_port.h"

#include <vector>

#include "base/text_format.h"

namespace quellmark::e2e {
namespace {

// Vendor page 0xFF00, usage 2; report 2 of 63 bytes each way, so 64 with the report id.
const std::vector<std::uint8_t> kReportDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x75, 0x08, 0x95, 0x3F, 0x09,
    0x02, 0x81, 0x02, 0x85, 0x02, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x02, 0x91, 0x02, 0xC0};
const char* const kName = "Corvane Pelorix";

// 0003 is the USB bus type; vendor 0x10C4 and product 0xF402 give "HID_ID=0003:000010C4:0000F402".
std::vector<std::string> HidFields(const Plugging& p) {
  return {FormatText("HID_ID=0003:%08X:%08X", unsigned{p.vendorId}, unsigned{p.productId}),
          "HID_NAME=" + p.name, "HID_PHYS=" + DeviceTree::HidPhys(p), "HID_UNIQ=" + p.serial};
}

// PRODUCT has no leading zeros: version 0x0100 appears as 100. On bus 1 the minor is one less than
// the device number, so device 2 has MINOR=1 and DEVNAME=bus/usb/001/002.
std::vector<std::string> UsbFields(const Plugging& p) {
  return {"DEVTYPE=usb_device",
          FormatText("PRODUCT=%x/%x/%x", unsigned{p.vendorId}, unsigned{p.productId},
                     unsigned{p.versionNumber}),
          "MAJOR=189", FormatText("MINOR=%u", p.usbDeviceNumber - 1),
          FormatText("DEVNAME=bus/usb/001/%03u", p.usbDeviceNumber)};
}

std::vector<std::string> HidrawFields(const Plugging& p) {
  return {FormatText("MAJOR=%u", DeviceTree::kHidrawMajor), FormatText("MINOR=%u", p.minor),
          "DEVNAME=" + DeviceTree::NodeName(p)};
}

}  // namespace

HidrawPort::HidrawPort(HidrawFile& file, const DeviceTree& tree, KernelUevent& uevent,
                       std::string servedFile, PortPlace place, BusPlugs& bus, std::FILE* events)
    : file_(file),
      tree_(tree),
      uevent_(uevent),
      servedFile_(std::move(servedFile)),
      place_(place),
      bus_(bus),
      events_(events) {}

void HidrawPort::DeliverInput(const IspReport& report) { file_.Deliver(report); }

// In the order a USB unplug reaches a hidraw user: the open handles fail, the node and the
// sysfs entries go, then the uevents, the hidraw one first.
void HidrawPort::Detach() {
  file_.Disconnect();
  Check(tree_.UnbindNode(plugging_));
  Check(tree_.Remove(plugging_));
  Check(uevent_.Send("remove", DeviceTree::HidrawDevpath(plugging_), "hidraw",
                     HidrawFields(plugging_)));
  Check(uevent_.Send("remove", DeviceTree::HidDevpath(plugging_), "hid", HidFields(plugging_)));
  Check(uevent_.Send("remove", DeviceTree::UsbDevpath(plugging_), "usb", UsbFields(plugging_)));
  Announce("detached");
}

// A plug is a new USB device each time (a new device number and HID sequence), with the
// identity the adapter has now.
void HidrawPort::Attach() {
  // plugs_ counts this port's plugs, bus_.count those of all ports on the bus.
  ++plugs_;
  ++bus_.count;
  plugging_.vendorId = adapter_->vendorId();
  plugging_.productId = adapter_->productId();
  plugging_.versionNumber = adapter_->versionNumber();
  plugging_.hidSequence = bus_.count;
  // The first plug on the bus gets device number 2, since the root hub has 1.
  plugging_.usbDeviceNumber = bus_.count + 1;
  // For unit 2 of 3 the minor is 1 on every plug; with renumber it is 1, then 4, then 7, so two
  // ports never get the same one.
  plugging_.minor = place_.unit - 1 + (place_.renumber ? place_.units * (plugs_ - 1) : 0);
  plugging_.port = place_.unit + 1;
  plugging_.name = kName;
  plugging_.serial = adapter_->identity().serial;
  plugging_.reportDescriptor = kReportDescriptor;

  file_.Connect(HidrawIdentity{plugging_.vendorId, plugging_.productId, kName,
                               DeviceTree::HidPhys(plugging_), kReportDescriptor});
  // The file is connected before the node and the uevents appear. A program that opens the node as
  // soon as it hears of it would otherwise get ENODEV.
  Check(tree_.Create(plugging_));
  Check(tree_.BindNode(plugging_, servedFile_));
  // Parents first, the reverse of Detach(). The hidraw event comes last, when the sysfs entries
  // and the node are in place.
  Check(uevent_.Send("add", DeviceTree::UsbDevpath(plugging_), "usb", UsbFields(plugging_)));
  Check(uevent_.Send("add", DeviceTree::HidDevpath(plugging_), "hid", HidFields(plugging_)));
  Check(
      uevent_.Send("add", DeviceTree::HidrawDevpath(plugging_), "hidraw", HidrawFields(plugging_)));
  Announce("attached");
}

void HidrawPort::Check(const std::string& error) {
  if (!error.empty()) {
    std::fprintf(stderr, "fake-hidraw: %s\n", error.c_str());
    failed_ = true;
  }
}

void HidrawPort::Announce(const char* what) {
  std::fprintf(events_, "%s %s\n", what, DeviceTree::NodeName(plugging_).c_str());
  // Flushed at once, as the test may be waiting for this line on a pipe, where stdio would hold it
  // back.
  std::fflush(events_);
}

}  // namespace quellmark::e2e
