#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/task_runner.h"
#include "hid/hid_backend.h"
#include "protocol/isp_report.h"

namespace quellmark {

class SimulatedAdapter;

// The simulated bus as the link sees it: one HID interface per attached adapter, in the order
// the adapters were carried, answering the same queries a real interface answers. Its handles
// behave as a real device's do: an input report waits in every read handle open on the
// interface until it is read; a read blocks until a report, a cancel or the adapter's leaving;
// a write reaches the adapter on the UI thread, in order.
//
// Thread: the UI thread (the adapters' loop), except what the handles' contract allows.
// Lifetime: the adapters outlive the backend's use of them; `ui` outlives the backend. Made on
// the UI thread.
class SimBusBackend final : public HidBackend {
 public:
  // Windows' codes, so that the log reads as it would on a real machine.
  static constexpr std::uint32_t kErrorInvalidHandle = 0x6;
  static constexpr std::uint32_t kErrorOperationAborted = 0x3E3;
  static constexpr std::uint32_t kErrorDeviceNotConnected = 0x48F;
  // "A device attached to the system is not functioning": a write the adapter's fault fails.
  static constexpr std::uint32_t kErrorGenFailure = 0x1F;

  explicit SimBusBackend(TaskRunner& ui);
  SimBusBackend(const SimBusBackend&) = delete;
  SimBusBackend& operator=(const SimBusBackend&) = delete;
  ~SimBusBackend() override;

  void Carry(SimulatedAdapter* adapter) { adapters_.push_back(adapter); }
  // The attached adapter whose interface has this path, or null.
  SimulatedAdapter* AttachedAt(const std::string& path) const;
  // `adapter` sends an input report to the host: its first `count` bytes.
  void DeliverInput(const SimulatedAdapter& adapter, const IspReport& report,
                    std::uint16_t count = kReportSize);
  // The next `count` reads of every read handle open on `adapter` fail, in turn with its reports.
  void FailReads(const SimulatedAdapter& adapter, std::uint32_t count);
  // `adapter` has left the bus: every handle open on it fails from now on, like an unplugged
  // device's.
  void Detach(const SimulatedAdapter& adapter);

  std::optional<std::vector<std::string>> EnumerateInterfaces() override;
  std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForRead(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForWrite(const std::string& path) override;
  std::uint32_t InvalidHandleError() const override { return kErrorInvalidHandle; }
  HidUnitIdentity UnitIdentity(const std::string& path) override;

  struct Endpoint;  // what one handle shares with the bus

 private:
  // Runs `queue` on each open read handle of `adapter`'s current interface, under the handle's
  // lock, then wakes its reader. Handles cancelled or gone take nothing.
  void QueueForReaders(const SimulatedAdapter& adapter,
                       const std::function<void(Endpoint&)>& queue);
  std::unique_ptr<HidHandle> Open(const std::string& path, bool reads);

  TaskRunner& ui_;
  const std::thread::id uiThread_;  // the thread that made the bus
  std::vector<SimulatedAdapter*> adapters_;
  std::vector<std::weak_ptr<Endpoint>> endpoints_;
};

}  // namespace quellmark
