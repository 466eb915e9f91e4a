#pragma once

#include <memory>
#include <vector>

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

// The link to simulated adapters on an in-process bus: the real link (discovery walk, writer,
// reader thread, removal handling) over the simulated bus, which also plays the platform's
// device notifications when an adapter leaves and rejoins.
//
// Thread: the UI thread (`ui`'s), where the adapters run too. Lifetime: construct the link,
// then each adapter with its port (the link itself for the first, UnitPort() for the others),
// then Carry() it; the adapters must outlive their use here, and `ui` must outlive the link.
class SimLink final : private SimBusHolder, public ThreadedHidLink, public SimBusPort {
 public:
  explicit SimLink(TaskRunner& ui);
  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;
  ~SimLink() override;

  // The first adapter, on the link's own port.
  void Carry(SimulatedAdapter* adapter);
  // A port for one more adapter on the same bus; Carry(port, adapter) once it is made.
  SimBusPort& UnitPort();
  void Carry(SimBusPort& port, SimulatedAdapter* adapter);
  // One more link over the same bus, for one more unit driven at the same time; it hears the
  // adapters leave and join as this link does. Lives as long as this link.
  ThreadedHidLink& AnotherLink();

  // SimBusPort, for the first adapter
  void DeliverInput(const IspReport& report) override;
  void DeliverShortInput(const IspReport& report, std::uint16_t count) override;
  void FailReads(std::uint32_t count) override;
  void Detach() override;
  void Attach() override;

 private:
  class Port;
  // What the platform's notices would tell every link listening.
  void Notify(const DeviceChange& change);

  TaskRunner& ui_;
  std::vector<std::unique_ptr<ThreadedHidLink>> links_;  // besides this one
  std::unique_ptr<Port> first_;
  std::vector<std::unique_ptr<Port>> others_;
};

}  // namespace quellmark
