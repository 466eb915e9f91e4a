#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellmark::test {

// The report descriptor of the adapter: vendor page 0xFF00, usage 2, report id 2 with 63 data
// bytes in and out.
std::vector<std::uint8_t> AdapterReportDescriptor();

// One hidraw node as sysfs shows it; the defaults describe the adapter.
struct FakeHidraw {
  unsigned number = 0;
  std::optional<std::string> hidId = "0003:000010C4:0000F402";  // nullopt: no HID_ID line
  std::string idVendor = "10c4";
  std::string idProduct = "f402";
  std::string bcdDevice = "0100";
  std::optional<std::vector<std::uint8_t>> descriptor = AdapterReportDescriptor();  // nullopt: none
  bool deviceNode = true;              // <devRoot>/hidrawN exists (as a plain file)
  std::optional<std::string> serial;   // the USB device's serial file; nullopt: none
  std::optional<std::string> usbPort;  // the USB device's name; nullopt: "1-" and number + 2
};

// A sysfs tree and a /dev folder in a fresh temporary folder, laid out as the kernel does:
// <sys>/class/hidraw/hidrawN is a relative link to
// <sys>/devices/pci0000:00/0000:00:14.0/usb1/1-P/1-P:1.0/0003:VVVV:PPPP.NNNN/hidraw/hidrawN,
// the HID device folder holding uevent and report_descriptor, the USB device folder (1-P)
// idVendor, idProduct and bcdDevice. Removed when destroyed.
class FakeSysfs {
 public:
  FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;
  ~FakeSysfs();

  // Creates files only; the fixture itself does not change.
  void Add(const FakeHidraw& node) const;

  std::string sysRoot() const { return root_ + "/sys"; }
  std::string devRoot() const { return root_ + "/dev"; }

 private:
  std::string root_;
};

}  // namespace quellmark::test
