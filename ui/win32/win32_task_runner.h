#pragma once

#include <windows.h>

#include <map>

#include "base/task_runner.h"

namespace quellmark {

// The UI thread's TaskRunner on Windows: a message-only window of that thread. A posted task
// travels on the heap as the lParam of a private message; SetTimer on the same window carries
// the timers, so tasks and timers run inside whatever message loop the thread is in (the modal
// dialog's included).
//
// Thread: construct, destroy, CallAfter and Cancel on the UI thread; Post from any thread, but
// only while the runner lives. Destruction frees every task still queued without running it.
class Win32TaskRunner final : public TaskRunner {
 public:
  Win32TaskRunner();
  Win32TaskRunner(const Win32TaskRunner&) = delete;
  Win32TaskRunner& operator=(const Win32TaskRunner&) = delete;
  ~Win32TaskRunner() override;

  void Post(Task task) override;
  TimerId CallAfter(Duration delay, Task task) override;
  void Cancel(TimerId id) override;

  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void RunTimer(UINT_PTR id);

  HWND window_ = nullptr;
  std::map<UINT_PTR, Task> timers_;
  UINT_PTR nextTimer_ = 1;
};

}  // namespace quellmark
