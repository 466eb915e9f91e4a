#pragma once

#include <cstdint>

#include "base/message_log.h"
#include "base/task_runner.h"
#include "hid/hid_link.h"
#include "hid/threaded_hid_link.h"
#include "sim/bus/sim_bus_backend.h"
#include "sim/sim_bus_port.h"

namespace quellmark {

class SimulatedAdapter;

// The link to a simulated adapter on an in-process bus: the real link (discovery walk, writer,
// reader thread, removal handling) over the simulated bus, which also plays the platform's
// device notifications when the adapter leaves and rejoins.
//
// Thread: the UI thread (`ui`'s), where the adapter runs too. Lifetime: construct the link,
// then the adapter with the link as its port, then Carry() it; the adapter must outlive its
// use here, and `ui` must outlive the link.
class SimLink final : public HidLink, public SimBusPort {
 public:
  SimLink(MessageLog& log, TaskRunner& ui);
  void Carry(SimulatedAdapter* adapter);
  void SetEvents(HidLinkEvents* events) { link_.SetEvents(events); }

  // HidLink
  HidLinkState& State() override { return link_.State(); }
  int OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t versionNumber) override {
    return link_.OpenHidDevice(vendorId, productId, versionNumber);
  }
  void WakeReader() override { link_.WakeReader(); }
  void SendReport(const IspReport& report) override { link_.SendReport(report); }
  void CloseHidDevice() override { link_.CloseHidDevice(); }
  void StartLinkThreads() override { link_.StartLinkThreads(); }
  void StopLinkThreads() override { link_.StopLinkThreads(); }

  // SimBusPort
  void DeliverInput(const IspReport& report) override;
  void DeliverShortInput(const IspReport& report, std::uint16_t count) override;
  void FailReads(std::uint32_t count) override;
  void Detach() override;
  void Attach() override;

 private:
  SimulatedAdapter* adapter_ = nullptr;
  SimBusBackend backend_;
  ThreadedHidLink link_;
};

}  // namespace quellmark
