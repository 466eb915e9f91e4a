#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/alive_guard.h"
#include "base/task_runner.h"
#include "hid/device_change.h"

namespace quellmark {

// Listens to the kernel's uevents for hidraw nodes coming and going and hands each on as a
// DeviceChange naming <devRoot>/hidrawN. Only messages sent by the kernel itself are taken.
//
// Threads: Start() and Stop() on the UI thread. A thread of the monitor's own waits for events
// and posts each change to `ui`, where `onChange` runs; no change reaches `onChange` once Stop()
// has returned. Stop() never waits on the UI thread.
// Lifetime: `ui` outlives the monitor and every task it posted; destroying the monitor stops it.
class LinuxHidMonitor {
 public:
  using ChangeCallback = std::function<void(const DeviceChange&)>;

  LinuxHidMonitor(TaskRunner& ui, std::string devRoot, ChangeCallback onChange);
  LinuxHidMonitor(const LinuxHidMonitor&) = delete;
  LinuxHidMonitor& operator=(const LinuxHidMonitor&) = delete;
  ~LinuxHidMonitor();

  // Once Start() has returned true, every uevent the kernel sends after that moment is seen.
  // false, with the reason in `whyNot`, when the kernel's event socket can't be had; the
  // program then has only its periodic scan to notice the adapter.
  bool Start(std::string& whyNot);
  void Stop();

 private:
  struct Listener;

  void Run();

  TaskRunner& ui_;
  const std::string devRoot_;
  const ChangeCallback onChange_;
  std::unique_ptr<Listener> listener_;
  // Revoked by Stop(): a change still on its way then reaches nobody; renewed by Start().
  AliveGuard alive_;
  std::thread thread_;
};

}  // namespace quellmark
