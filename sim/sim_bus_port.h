#pragma once

#include <cstdint>

#include "protocol/isp_report.h"

namespace quellmark {

// The simulated bus as the adapter sees it, implemented by the link that carries the adapter.
// Called on the event loop's thread only and never after the adapter is destroyed: from the
// loop's tasks, or from inside Plug() and Unplug(), but never from inside OnOutputReport().
class SimBusPort {
 public:
  virtual ~SimBusPort() = default;
  // One input report to the host.
  virtual void DeliverInput(const IspReport& report) = 0;
  // A reply cut short: only its first `count` bytes reach the host. A port whose transport
  // cannot carry a short report delivers the whole one.
  virtual void DeliverShortInput(const IspReport& report, std::uint16_t /*count*/) {
    DeliverInput(report);
  }
  // The host's next `count` reads of the adapter's interface fail (a transfer error, not the
  // device's leaving). A port whose transport cannot fail a read does nothing.
  virtual void FailReads(std::uint32_t /*count*/) {}
  // The adapter's interface leaves the bus.
  virtual void Detach() = 0;
  // It (re)joins the bus, under a new SimulatedAdapter::interfacePath().
  virtual void Attach() = 0;
};

}  // namespace quellmark
