#include "sim/bus/sim_link.h"

#include "sim/simulated_adapter.h"

namespace quellmark {

SimLink::SimLink(TaskRunner& ui) : SimBusHolder(ui), ThreadedHidLink(bus, ui) {}

void SimLink::Carry(SimulatedAdapter* adapter) {
  adapter_ = adapter;
  bus.Carry(adapter);
}

void SimLink::DeliverInput(const IspReport& report) {
  if (adapter_ != nullptr) {
    bus.DeliverInput(*adapter_, report);
  }
}

void SimLink::DeliverShortInput(const IspReport& report, std::uint16_t count) {
  if (adapter_ != nullptr) {
    bus.DeliverInput(*adapter_, report, count);
  }
}

void SimLink::FailReads(std::uint32_t count) {
  if (adapter_ != nullptr) {
    bus.FailReads(*adapter_, count);
  }
}

void SimLink::Detach() {
  if (adapter_ != nullptr) {
    bus.Detach(*adapter_);
    // The adapter is already off the bus; its path is still the one it had while selected.
    OnDeviceChange({DeviceChangeKind::kRemoval, true, adapter_->interfacePath()});
  }
}

void SimLink::Attach() {
  if (adapter_ != nullptr) {
    OnDeviceChange({DeviceChangeKind::kArrival, true, adapter_->interfacePath()});
  }
}

}  // namespace quellmark
