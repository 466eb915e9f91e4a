#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "base/task_runner.h"
#include "sim/sim_bus_port.h"

namespace quellmark::e2e {

// What the test holds back between one simulated adapter and its port, so that an order the
// test asserts is the test's own doing and not the machine's timing:
// - its return from a restart (any join the test did not ask for with Plug()), while returns
//   are held, until Release(); held, it is announced as "held 1-P" on `events`;
// - its answers, all of them while frozen (Freeze() to Thaw()), or at most one per interval
//   while slowed (Slow()), so a program cannot get past a point before the test is done there.
// Answers still held when the adapter leaves the bus leave with it, as on a real device.
//
// Thread: the adapters' event loop, as SimBusPort says. Lifetime: `loop` and `inner` must
// outlive it.
class HeldPort final : public SimBusPort {
 public:
  HeldPort(TaskRunner& loop, SimBusPort& inner, std::string name, bool holdReturns,
           std::FILE* events);
  ~HeldPort() override;
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;

  // Wrap the adapter's own Plug() in these: a plug the test asks for is never held.
  void BeginPlug() { plugging_ = true; }
  void EndPlug() { plugging_ = false; }
  // The held return goes through now; when none is held, the next return is not held.
  void Release();
  void Freeze();
  void Thaw();
  // At most one answer per `intervalMs` from now on; 0 lets the queued ones go at once.
  void Slow(std::uint32_t intervalMs);

  void DeliverInput(const IspReport& report) override;
  void FailReads(std::uint32_t count) override { inner_.FailReads(count); }
  void Detach() override;
  void Attach() override;

 private:
  void Pump();
  void CancelSpacing();

  TaskRunner& loop_;
  SimBusPort& inner_;
  const std::string name_;
  const bool holdReturns_;
  std::FILE* events_;

  bool plugging_ = false;
  bool returnHeld_ = false;
  bool released_ = false;

  std::deque<IspReport> answers_;
  bool frozen_ = false;
  std::uint32_t intervalMs_ = 0;
  std::optional<TaskRunner::TimerId> spacing_;  // set while the last answer's interval runs
};

}  // namespace quellmark::e2e
