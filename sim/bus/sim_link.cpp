/*
 * Joins simulated adapters to the links that drive them. Each adapter talks to a Port, which
 * passes its reports and read failures to the shared bus and turns its leaving and joining into
 * device changes. Notify() hands those to this link first and then to the extra links in the order
 * they were made. The SimBusPort methods of SimLink itself forward to the first adapter's port.
 */
#include "sim/bus/sim_link.h"

#include "sim/simulated_adapter.h"

namespace quellmark {

// One adapter's side of the bus: what it sends reaches the handles open on it, and its leaving
// and joining reach the link as the platform's notices would.
class SimLink::Port final : public SimBusPort {
 public:
  Port(SimBusBackend& bus, SimLink& link) : bus_(bus), link_(link) {}
  void Carry(SimulatedAdapter* adapter) {
    adapter_ = adapter;
    bus_.Carry(adapter);
  }

  void DeliverInput(const IspReport& report) override {
    // An adapter is built with its port before Carry() can name it, so until then calls on the
    // port do nothing.
    if (adapter_ != nullptr) {
      bus_.DeliverInput(*adapter_, report);
    }
  }
  void DeliverShortInput(const IspReport& report, std::uint16_t count) override {
    if (adapter_ != nullptr) {
      bus_.DeliverInput(*adapter_, report, count);
    }
  }
  void FailReads(std::uint32_t count) override {
    if (adapter_ != nullptr) {
      bus_.FailReads(*adapter_, count);
    }
  }
  void Detach() override {
    if (adapter_ != nullptr) {
      // The bus goes first, so blocked reads are already ending as gone when the links hear of the
      // removal.
      bus_.Detach(*adapter_);
      // The adapter is already off the bus; its path is still the one it had while selected.
      link_.Notify({DeviceChangeKind::kRemoval, true, adapter_->interfacePath()});
    }
  }
  void Attach() override {
    if (adapter_ != nullptr) {
      // The bus needs no call: it asks the adapter itself whether it is attached and under which
      // path.
      link_.Notify({DeviceChangeKind::kArrival, true, adapter_->interfacePath()});
    }
  }

 private:
  SimBusBackend& bus_;
  SimLink& link_;
  SimulatedAdapter* adapter_ = nullptr;
};

SimLink::SimLink(TaskRunner& ui)
    : SimBusHolder(ui),
      ThreadedHidLink(bus, ui),
      ui_(ui),
      first_(std::make_unique<Port>(bus, *this)) {}

SimLink::~SimLink() = default;

void SimLink::Carry(SimulatedAdapter* adapter) { first_->Carry(adapter); }

SimBusPort& SimLink::UnitPort() {
  others_.push_back(std::make_unique<Port>(bus, *this));
  return *others_.back();
}

void SimLink::Carry(SimBusPort& port, SimulatedAdapter* adapter) {
  // The first adapter was given the link itself as its port, so that address stands for first_. A
  // port that matches nothing here is ignored.
  if (&port == this) {
    first_->Carry(adapter);
    return;
  }
  for (const std::unique_ptr<Port>& other : others_) {
    if (other.get() == &port) {
      other->Carry(adapter);
    }
  }
}

ThreadedHidLink& SimLink::AnotherLink() {
  links_.push_back(std::make_unique<ThreadedHidLink>(bus, ui_));
  return *links_.back();
}

void SimLink::Notify(const DeviceChange& change) {
  TraceDeviceChange(change);
  OnDeviceChange(change);
  for (const std::unique_ptr<ThreadedHidLink>& link : links_) {
    link->OnDeviceChange(change);
  }
}

void SimLink::DeliverInput(const IspReport& report) { first_->DeliverInput(report); }

void SimLink::DeliverShortInput(const IspReport& report, std::uint16_t count) {
  first_->DeliverShortInput(report, count);
}

void SimLink::FailReads(std::uint32_t count) { first_->FailReads(count); }

void SimLink::Detach() { first_->Detach(); }

void SimLink::Attach() { first_->Attach(); }

}  // namespace quellmark
