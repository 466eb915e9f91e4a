#pragma once

#include <cstdint>

#include "hid/hid_discovery.h"
#include "hid/hid_link.h"
#include "hid/sim/sim_bus_backend.h"
#include "sim/sim_bus_port.h"
#include "ui/message_log.h"

namespace quellmark {

class SimulatedAdapter;

// The link to a simulated adapter on an in-process bus. Discovery and device changes run the
// link's own portable code (HidDiscovery, OnDeviceChange) over the simulated bus; only reading
// and writing are the bus's: reads happen only while the adapter is found and the reader woken,
// one report per write.
//
// Thread: the event loop's thread only; the adapter answers through loop tasks, so every event
// reaches the engine on the UI thread in arrival order. Lifetime: construct the link, then the
// adapter with the link as its port, then Carry() it; the adapter must outlive its use here.
class SimLink final : public HidLink, public SimBusPort {
 public:
  // Windows' codes, so that the log reads as it would on a real machine.
  static constexpr std::uint32_t kErrorInvalidHandle = 0x6;
  static constexpr std::uint32_t kErrorDeviceNotConnected = 0x48F;

  explicit SimLink(MessageLog& log);
  void Carry(SimulatedAdapter* adapter);
  void SetEvents(HidLinkEvents* events) { events_ = events; }

  // HidLink
  HidLinkState& State() override { return state_; }
  int OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                    std::uint16_t versionNumber) override;
  void WakeReader() override;
  void SendReport(const IspReport& report) override;
  void CloseHidDevice() override;

  // SimBusPort
  void DeliverInput(const IspReport& report) override;
  void Detach() override;
  void Attach() override;

 private:
  MessageLog& log_;
  HidLinkEvents* events_ = nullptr;
  SimulatedAdapter* adapter_ = nullptr;
  HidLinkState state_;
  SimBusBackend backend_;
  HidDiscovery discovery_{backend_, state_};
  bool reading_ = false;  // a read is outstanding on the selected adapter
};

}  // namespace quellmark
