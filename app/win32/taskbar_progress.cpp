/*
 * Passes a progress state and a percentage to the shell's task-bar button of one window. Both
 * setters go through List(), which creates the COM object on first need, so they do nothing until
 * Attach has given a window, and nothing more once creation has failed.
 */
#include "app/win32/taskbar_progress.h"

#include <algorithm>

namespace quellmark {

TaskbarProgress::~TaskbarProgress() {
  if (list_ != nullptr) {
    list_->Release();
  }
}

ITaskbarList3* TaskbarProgress::List() {
  // Made on first use, once the window has its button; one failure is enough to stop trying.
  if (list_ != nullptr || unavailable_ || window_ == nullptr) {
    return list_;
  }
  void* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              &list)) ||
      list == nullptr) {
    unavailable_ = true;
    return nullptr;
  }
  list_ = static_cast<ITaskbarList3*>(list);
  // An object whose HrInit failed must not be used; nulling the pointer also keeps the destructor
  // from releasing it twice.
  if (FAILED(list_->HrInit())) {
    list_->Release();
    list_ = nullptr;
    unavailable_ = true;
  }
  return list_;
}

void TaskbarProgress::SetState(TaskbarState state) {
  ITaskbarList3* const list = List();
  if (list == nullptr) {
    return;
  }
  TBPFLAG flag = TBPF_NOPROGRESS;
  switch (state) {
    case TaskbarState::kNone:
      flag = TBPF_NOPROGRESS;
      break;
    case TaskbarState::kNormal:
      flag = TBPF_NORMAL;
      break;
    case TaskbarState::kError:
      flag = TBPF_ERROR;
      break;
    case TaskbarState::kPaused:
      flag = TBPF_PAUSED;
      break;
  }
  list->SetProgressState(window_, flag);
}

void TaskbarProgress::SetValue(int percent) {
  ITaskbarList3* const list = List();
  if (list == nullptr) {
    return;
  }
  // Clamped before the cast, since a negative percent would become a huge unsigned value: -5 gives
  // 0.
  list->SetProgressValue(window_, static_cast<ULONGLONG>(std::clamp(percent, 0, 100)), 100);
}

}  // namespace quellmark
