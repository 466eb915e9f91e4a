#pragma once

#include <windows.h>

#include <shobjidl.h>

#include "app/win32/update_feedback.h"

namespace quellmark {

// The program's task-bar button's progress, seen while the dialog is behind other windows
// (UpdateFeedback decides what it shows).
//
// Thread: the dialog's, with COM initialised on it. Every call is quiet where the task bar
// offers nothing (no shell, an older system, Wine): the button is a convenience, never a
// condition of the update.
class TaskbarProgress {
 public:
  TaskbarProgress() = default;
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;
  ~TaskbarProgress();

  void Attach(HWND window) { window_ = window; }
  void SetState(TaskbarState state);
  // 0..100; shown while the state is normal, error or paused.
  void SetValue(int percent);

 private:
  ITaskbarList3* List();

  HWND window_ = nullptr;
  ITaskbarList3* list_ = nullptr;
  bool unavailable_ = false;
};

}  // namespace quellmark
