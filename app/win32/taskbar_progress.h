#pragma once

#include <windows.h>

#include <shobjidl.h>

namespace quellmark {

// The update's progress on the program's task-bar button, seen while the dialog is behind
// other windows: a normal bar while the update runs, an error bar when it fails, none once it
// has succeeded or the dialog ends.
//
// Thread: the dialog's, with COM initialised on it. Every call is quiet where the task bar
// offers nothing (no shell, an older system, Wine): the button is a convenience, never a
// condition of the update.
class TaskbarProgress {
 public:
  enum class State { kNone, kNormal, kError, kPaused };

  TaskbarProgress() = default;
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;
  ~TaskbarProgress();

  void Attach(HWND window) { window_ = window; }
  void SetState(State state);
  // 0..100; shown while the state is normal, error or paused.
  void SetValue(int percent);

 private:
  ITaskbarList3* List();

  HWND window_ = nullptr;
  ITaskbarList3* list_ = nullptr;
  bool unavailable_ = false;
};

}  // namespace quellmark
