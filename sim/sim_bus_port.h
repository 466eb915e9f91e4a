#pragma once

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
  // The adapter's interface leaves the bus.
  virtual void Detach() = 0;
  // It (re)joins the bus, under a new SimulatedAdapter::interfacePath().
  virtual void Attach() = 0;
};

}  // namespace quellmark
