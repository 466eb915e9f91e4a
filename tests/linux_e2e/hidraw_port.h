#pragma once

#include <cstdio>
#include <string>

#include "sim/sim_bus_port.h"
#include "sim/simulated_adapter.h"
#include "tests/linux_e2e/device_tree.h"
#include "tests/linux_e2e/hidraw_file.h"
#include "tests/linux_e2e/kernel_uevent.h"

namespace quellmark::e2e {

// What the ports of one bus share: the kernel numbers USB and HID devices across the bus, a new
// number for every plug of any of them.
struct BusPlugs {
  unsigned count = 0;
};

// Where on the bus a port is, and how its hidraw nodes are numbered.
struct PortPlace {
  unsigned unit = 1;   // from 1; the adapter sits on root hub port unit + 1 (USB device 1-2, ...)
  unsigned units = 1;  // ports on the bus
  bool renumber = false;  // a new hidrawN on every plug instead of the port's own
};

// The simulated adapter's bus, made of the kernel's pieces: its input reports go to the
// hidraw file's readers, and joining or leaving the bus is a USB plug or unplug as a hidraw
// user sees it (sysfs entries, the /dev node, uevents). Each step is announced on `events`
// ("attached hidrawN", "detached hidrawN") for the test that drives it; what fails is said on
// stderr and remembered.
//
// Thread: the adapter's event loop, as SimBusPort says; every port of one bus on the same loop.
// Lifetime: the pieces given must outlive the port; Carry() the adapter before it is plugged.
class HidrawPort final : public SimBusPort {
 public:
  HidrawPort(HidrawFile& file, const DeviceTree& tree, KernelUevent& uevent, std::string servedFile,
             PortPlace place, BusPlugs& bus, std::FILE* events);
  void Carry(const SimulatedAdapter* adapter) { adapter_ = adapter; }
  bool failed() const { return failed_; }

  void DeliverInput(const IspReport& report) override;
  void Detach() override;
  void Attach() override;

 private:
  void Check(const std::string& error);
  void Announce(const char* what);

  HidrawFile& file_;
  const DeviceTree& tree_;
  KernelUevent& uevent_;
  const std::string servedFile_;
  const PortPlace place_;
  BusPlugs& bus_;
  std::FILE* events_;
  const SimulatedAdapter* adapter_ = nullptr;
  Plugging plugging_;
  unsigned plugs_ = 0;
  bool failed_ = false;
};

}  // namespace quellmark::e2e
