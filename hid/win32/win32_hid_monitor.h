#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/alive_guard.h"
#include "base/task_runner.h"
#include "hid/device_change.h"

namespace quellmark {

// Hears of HID interfaces arriving and going for a program that has no window of its own (the
// console program): a message-only window on a thread of the monitor's own receives the
// WM_DEVICECHANGE notices and hands each on as a DeviceChange naming the interface's path.
//
// Threads: Start() and Stop() on the UI thread. The monitor's thread posts each change to `ui`,
// where `onChange` runs; no change reaches `onChange` once Stop() has returned.
// Lifetime: `ui` outlives the monitor and every task it posted; destroying the monitor stops it.
class Win32HidMonitor {
 public:
  using ChangeCallback = std::function<void(const DeviceChange&)>;

  Win32HidMonitor(TaskRunner& ui, ChangeCallback onChange);
  Win32HidMonitor(const Win32HidMonitor&) = delete;
  Win32HidMonitor& operator=(const Win32HidMonitor&) = delete;
  ~Win32HidMonitor();

  // Once Start() has returned true, every notice the system sends after that moment is seen.
  // false, with the reason in `whyNot`, when the window or the registration can't be had; the
  // program then has only its periodic scan to notice the adapter.
  bool Start(std::string& whyNot);
  void Stop();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The thread's body: makes the window, says how that went, then pumps messages until Stop().
  void Run(std::string& whyNot, HANDLE ready);

  TaskRunner& ui_;
  const ChangeCallback onChange_;
  // Revoked by Stop(): a change still on its way then reaches nobody; renewed by Start().
  AliveGuard alive_;
  HWND window_ = nullptr;  // written by the monitor's thread before it signals `ready`
  std::thread thread_;
};

}  // namespace quellmark
