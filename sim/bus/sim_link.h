#pragma once

#include "base/task_runner.h"
#include "hid/threaded_hid_link.h"
#include "sim/bus/sim_bus_backend.h"
#include "sim/sim_bus_port.h"

namespace quellmark {

class SimulatedAdapter;

// Holds the bus as a base of its own, so that it is built before the link over it and outlives
// the link's threads.
struct SimBusHolder {
  explicit SimBusHolder(TaskRunner& ui) : bus(ui) {}
  SimBusBackend bus;
};

// The link to a simulated adapter on an in-process bus: the real link (discovery walk, writer,
// reader thread, removal handling) over the simulated bus, which also plays the platform's
// device notifications when the adapter leaves and rejoins.
//
// Thread: the UI thread (`ui`'s), where the adapter runs too. Lifetime: construct the link,
// then the adapter with the link as its port, then Carry() it; the adapter must outlive its
// use here, and `ui` must outlive the link.
class SimLink final : private SimBusHolder, public ThreadedHidLink, public SimBusPort {
 public:
  explicit SimLink(TaskRunner& ui);
  void Carry(SimulatedAdapter* adapter);

  // SimBusPort
  void DeliverInput(const IspReport& report) override;
  void DeliverShortInput(const IspReport& report, std::uint16_t count) override;
  void FailReads(std::uint32_t count) override;
  void Detach() override;
  void Attach() override;

 private:
  SimulatedAdapter* adapter_ = nullptr;
};

}  // namespace quellmark
