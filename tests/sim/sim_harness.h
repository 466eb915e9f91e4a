#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/event_loop.h"
#include "protocol/isp_report.h"
#include "sim/sim_bus_port.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"

namespace quellmark::test {

// Requests and slices as the tool builds them, written out independently of the engine.
inline IspReport Request(std::uint8_t code, std::initializer_list<std::uint8_t> payload = {}) {
  IspReport r{};
  r[0] = kReportId;
  const bool shortClass =
      code == USBUID_ISP_EFM8_CMD_IMAGE_INFO || code == USBUID_ISP_EFM8_CMD_JUMP_ISP ||
      code == USBUID_ISP_EFM8_CMD_DEVICE_STATUS || code == USBUID_ISP_EFM8_CMD_DEVICE_VERSION;
  r[1] = shortClass ? 3 : 4;
  r[2] = 0xFE;
  r[3] = 0xFF;
  r[4] = code;
  std::copy(payload.begin(), payload.end(), r.begin() + 5);
  const bool zeroTrailer =
      code == USBUID_ISP_EFM8_CMD_ERASE || code == USBUID_ISP_EFM8_CMD_CHECKSUM;
  r[63] = zeroTrailer ? 0 : 0x5A;
  return r;
}

inline IspReport Slice(std::uint16_t sequence, std::span<const std::uint8_t> bytes) {
  IspReport r{};
  r[0] = kReportId;
  r[1] = static_cast<std::uint8_t>(bytes.size());
  r[2] = static_cast<std::uint8_t>(sequence);
  r[3] = static_cast<std::uint8_t>(sequence >> 8);
  std::copy(bytes.begin(), bytes.end(), r.begin() + 4);
  r[63] = 0x5A;
  return r;
}

// Plain 59-byte slices, or 59-byte slices that stop at every 256-byte page boundary.
inline std::vector<IspReport> Slices(std::span<const std::uint8_t> image, bool paged) {
  std::vector<IspReport> slices;
  std::size_t offset = 0;
  while (offset < image.size()) {
    std::size_t n = std::min<std::size_t>(59, image.size() - offset);
    if (paged) {
      n = std::min(n, 256 - offset % 256);
    }
    slices.push_back(
        Slice(static_cast<std::uint16_t>(slices.size() + 1), image.subspan(offset, n)));
    offset += n;
  }
  return slices;
}

inline std::uint16_t Checksum(const IspReport& reply) {
  return static_cast<std::uint16_t>(reply[5] << 8 | reply[6]);
}

class RecordingPort final : public SimBusPort {
 public:
  enum class Kind { kInput, kDetach, kAttach, kFailReads };
  struct Event {
    Kind kind;
    IspReport report;
    std::uint32_t count = kReportSize;  // bytes delivered, or reads failed
  };
  void DeliverInput(const IspReport& report) override { events.push_back({Kind::kInput, report}); }
  void DeliverShortInput(const IspReport& report, std::uint16_t count) override {
    events.push_back({Kind::kInput, report, count});
  }
  void FailReads(std::uint32_t count) override { events.push_back({Kind::kFailReads, {}, count}); }
  void Detach() override { events.push_back({Kind::kDetach, {}}); }
  void Attach() override { events.push_back({Kind::kAttach, {}}); }

  std::size_t Count(Kind kind) const {
    return static_cast<std::size_t>(std::count_if(
        events.begin(), events.end(), [kind](const Event& e) { return e.kind == kind; }));
  }
  std::vector<Event> events;
};

// A plugged-in adapter on a virtual-clock loop.
struct SimHarness {
  explicit SimHarness(const SimConfig& config = {})
      : latencyMs(config.latencyMs), adapter(loop, config, port) {
    adapter.Plug();
  }

  // Writes one report and lets one answer time pass; returns the answer if exactly one came.
  std::optional<IspReport> Exchange(const IspReport& report) {
    const std::size_t before = port.events.size();
    adapter.OnOutputReport(report);
    loop.RunFor(EventLoop::Duration(latencyMs));
    if (port.events.size() == before + 1 &&
        port.events.back().kind == RecordingPort::Kind::kInput) {
      return port.events.back().report;
    }
    return std::nullopt;
  }

  // Sends every slice, each after the previous one's answer. Returns how many were answered.
  std::size_t SendAll(const std::vector<IspReport>& slices) {
    std::size_t answered = 0;
    for (const auto& slice : slices) {
      if (Exchange(slice)) {
        ++answered;
      }
    }
    return answered;
  }

  // JUMP_ISP, then the time the adapter takes to come back.
  void JumpToBootLoader(std::uint32_t rejoinMs = 1500) {
    adapter.OnOutputReport(Request(USBUID_ISP_EFM8_CMD_JUMP_ISP));
    loop.RunFor(EventLoop::Duration(rejoinMs));
  }

  const std::uint32_t latencyMs;
  EventLoop loop{EventLoop::ClockKind::kVirtual};
  RecordingPort port;
  SimulatedAdapter adapter;
};

}  // namespace quellmark::test
