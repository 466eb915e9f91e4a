#pragma once

#include <cstdio>
#include <string>

#include "sim/sim_bus_port.h"
#include "sim/simulated_adapter.h"
#include "tests/linux_e2e/bus_numbers.h"
#include "tests/linux_e2e/device_tree.h"
#include "tests/linux_e2e/hidraw_file.h"
#include "tests/linux_e2e/kernel_uevent.h"

namespace quellmark::e2e {

// Where one simulated adapter plugs in: its USB port on the root hub and the serial number
// string it reports (empty: none).
struct PortPlace {
  unsigned port = 2;
  std::string serial;
};

// One simulated adapter's bus, made of the kernel's pieces: its input reports go to its hidraw
// file's readers, and joining or leaving the bus is a USB plug or unplug on its port as a
// hidraw user sees it (sysfs entries, the /dev node, uevents), numbered as the rest of the bus
// is. Each step is announced on `events` ("attached hidrawN 1-P", "detached hidrawN 1-P") for
// the test that drives it; what fails is said on stderr and remembered.
//
// Thread: the adapters' event loop, as SimBusPort says. Lifetime: the pieces given must
// outlive the port; Carry() the adapter before it is plugged.
class HidrawPort final : public SimBusPort {
 public:
  HidrawPort(HidrawFile& file, const DeviceTree& tree, KernelUevent& uevent, BusNumbers& numbers,
             std::string servedFile, PortPlace place, std::FILE* events);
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
  BusNumbers& numbers_;
  const std::string servedFile_;
  const PortPlace place_;
  std::FILE* events_;
  const SimulatedAdapter* adapter_ = nullptr;
  Plugging plugging_;
  bool failed_ = false;
};

}  // namespace quellmark::e2e
