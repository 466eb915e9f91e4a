#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/task_runner.h"
#include "hid/unit_identity.h"
#include "protocol/isp_report.h"
#include "sim/sim_bus_port.h"
#include "sim/sim_config.h"
#include "sim/sim_firmware.h"
#include "sim/sim_replay.h"

namespace quellmark {

// The Pelorix adapter on a simulated bus: its HID identity, its presence on the bus, the time
// it takes to answer, and the faults SimConfig asks for. What it answers is SimFirmware's.
//
// Thread: everything, calls into the port included, runs on the loop's thread. Answers always
// leave through the loop (after latencyMs, even 0), never from inside OnOutputReport().
// Lifetime: `loop` and `port` must outlive the adapter; destroying it cancels its timers.
//
// Fault points fire once per adapter, on the report that reaches them. At leaveAt and silentAt
// that report is neither taken nor answered. Leaving drops off the bus at once (the port hears
// of it from the loop) and rejoins by itself only after backAfterMs, powered up afresh with its
// memory kept: in the application while the microcontroller's image is whole, in the boot
// loader once its erase has begun. Silence keeps the adapter attached and mute until its next
// Plug(). The answer faults (readFailAt, wrongCodeAt, shortAt, duplicateAt) change how the
// answer to that report reaches the host, and so do nothing at a report that gets none; writeFailAt
// fails the host's write, so the report never arrives.
class SimulatedAdapter {
 public:
  static constexpr std::uint16_t kVendorId = 0x10C4;
  static constexpr std::uint16_t kUsagePage = 0xFF00;
  static constexpr std::uint16_t kUsage = 0x0002;
  static constexpr std::uint16_t kReportLength = 64;

  SimulatedAdapter(TaskRunner& loop, const SimConfig& config, SimBusPort& port);
  ~SimulatedAdapter();
  SimulatedAdapter(const SimulatedAdapter&) = delete;
  SimulatedAdapter& operator=(const SimulatedAdapter&) = delete;

  // Power-up and attach; the port's Attach() runs before this returns. Again after Unplug()
  // (or after leaving), it is a fresh plug-in: pending work is dropped and the application
  // reports the version of the last IMAGE_INFO. Does nothing while attached.
  void Plug();
  // Pulls the adapter off the bus; the port's Detach() runs before this returns. Answers not
  // yet delivered and a pending rejoin are dropped.
  void Unplug();
  // A report the host wrote. One that reaches the adapter while it is off the bus (the link
  // may not have heard yet, as just after JUMP_ISP) is lost, as on a restarting device.
  void OnOutputReport(const IspReport& report);
  // The bus asks, as the host starts writing `report`, whether the write fails
  // (SimConfig::writeFailAt). A write that fails is no arrival.
  bool FailsWrite(const IspReport& report);

  // --- identity, as discovery sees it --------------------------------------------------------
  std::uint16_t vendorId() const { return kVendorId; }
  std::uint16_t productId() const { return config_.productId; }
  std::uint16_t versionNumber() const { return config_.versionNumber; }
  std::uint16_t usagePage() const { return kUsagePage; }
  std::uint16_t usage() const { return kUsage; }
  std::uint16_t inputReportLength() const { return kReportLength; }
  std::uint16_t outputReportLength() const { return kReportLength; }
  // Where it sits and what serial it reports, as the bus names them (SimConfig::unit, serial).
  HidUnitIdentity identity() const;
  // "sim:pelorix#N" ("sim:pelorixU#N" for unit U from 2), N counting attaches: a new path for every
  // (re)join, like re-enumeration. Empty before the first Plug().
  const std::string& interfacePath() const { return path_; }
  bool attached() const { return attached_; }

  // --- state, for tests ------------------------------------------------------------------------
  bool inBootLoader() const { return firmware_.inBootLoader(); }
  const std::array<std::uint8_t, 4>& reportedVersion() const { return firmware_.reportedVersion(); }
  const std::vector<std::uint8_t>& image0Flash() const { return firmware_.image0().bytes(); }
  const std::vector<std::uint8_t>& chip1Flash() const { return firmware_.chip1().bytes(); }
  const std::vector<std::uint8_t>& chip2File1() const { return firmware_.chip2File1().bytes(); }
  const std::vector<std::uint8_t>& chip2File2() const { return firmware_.chip2File2().bytes(); }
  std::uint32_t requestCount(std::uint8_t command) const { return firmware_.requestCount(command); }
  std::uint32_t sliceCount(SimTarget target) const { return firmware_.sliceCount(target); }
  const std::vector<std::string>& protocolErrors() const { return firmware_.protocolErrors(); }
  const SimFirmware& firmware() const { return firmware_; }
  // Playing a recording (SimConfig::replay): empty while every request matched the recorded
  // ones, else the line that names the first that did not. The adapter leaves the bus at that
  // request, so the run ends there.
  std::string replayDivergence() const { return replay_ ? replay_->divergence() : std::string(); }
  // Called on the loop each time a request matched the recording (a front end lets the log
  // that led up to it be shown).
  void OnReplayTaken(std::function<void()> taken) { replayTaken_ = std::move(taken); }
  // Called on the loop at the first request that did not match, before the adapter leaves the
  // bus there: replayDivergence() names it (a front end says so before the departure's texts).
  void OnReplayDiverged(std::function<void()> diverged) { replayDiverged_ = std::move(diverged); }

 private:
  void Attach();
  void LeaveBus();
  void Answer(const IspReport& answer, const SimArrival& arrival);
  void Schedule(std::uint32_t delayMs, std::function<void()> task);
  void CancelAll();
  void PlayRecorded(const IspReport& report);

  TaskRunner& loop_;
  const SimConfig config_;
  SimBusPort& port_;
  SimFirmware firmware_;

  bool attached_ = false;
  bool portAttached_ = false;  // what the port was last told; lags attached_ when leaving
  bool silent_ = false;
  bool writeFailed_ = false;  // writeFailAt has fired
  std::uint32_t attachCount_ = 0;
  std::string path_;
  std::unique_ptr<SimReplay> replay_;  // set: answers come from a recording
  std::function<void()> replayTaken_;
  std::function<void()> replayDiverged_;

  // Answers, the detach notice and the rejoin, by a key of our own so a task can forget itself.
  std::map<std::uint64_t, TaskRunner::TimerId> timers_;
  std::uint64_t nextKey_ = 0;
};

}  // namespace quellmark
