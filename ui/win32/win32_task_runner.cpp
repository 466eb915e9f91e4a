#include "ui/win32/win32_task_runner.h"

#include <memory>
#include <utility>

namespace quellmark {
namespace {

constexpr UINT kRunTask = WM_APP + 0x51;
constexpr wchar_t kClassName[] = L"QuellmarkTaskRunner";

HINSTANCE ThisModule() { return GetModuleHandleW(nullptr); }

}  // namespace

Win32TaskRunner::Win32TaskRunner() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &Win32TaskRunner::WindowProc;
  windowClass.hInstance = ThisModule();
  windowClass.lpszClassName = kClassName;
  RegisterClassExW(&windowClass);  // fails harmlessly when a second runner registers it again
  window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(),
                            nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32TaskRunner::~Win32TaskRunner() {
  for (const auto& timer : timers_) {
    KillTimer(window_, timer.first);
  }
  timers_.clear();
  // Messages still queued for a window die with it, and their tasks with them unless freed here.
  MSG message;
  while (PeekMessageW(&message, window_, kRunTask, kRunTask, PM_REMOVE)) {
    delete reinterpret_cast<Task*>(message.lParam);
  }
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
}

// The analyzer loses the task once its pointer travels as an LPARAM; the window procedure, or
// the destructor for a message never handled, deletes it.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
void Win32TaskRunner::Post(Task task) {
  auto heapTask = std::make_unique<Task>(std::move(task));
  if (PostMessageW(window_, kRunTask, 0, reinterpret_cast<LPARAM>(heapTask.get()))) {
    static_cast<void>(heapTask.release());  // the message owns it now
  }
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

TaskRunner::TimerId Win32TaskRunner::CallAfter(Duration delay, Task task) {
  const UINT_PTR id = nextTimer_++;
  const auto count = delay.count();
  const UINT milliseconds = count <= 0            ? 0U
                            : count >= 0x7FFFFFFF ? 0x7FFFFFFFU
                                                  : static_cast<UINT>(count);
  timers_.emplace(id, std::move(task));
  SetTimer(window_, id, milliseconds, nullptr);
  return id;
}

void Win32TaskRunner::Cancel(TimerId id) {
  const auto found = timers_.find(static_cast<UINT_PTR>(id));
  if (found != timers_.end()) {
    KillTimer(window_, found->first);
    timers_.erase(found);
  }
}

void Win32TaskRunner::RunTimer(UINT_PTR id) {
  KillTimer(window_, id);  // one-shot
  const auto found = timers_.find(id);
  if (found == timers_.end()) {
    return;  // cancelled after its WM_TIMER was already queued
  }
  Task task = std::move(found->second);
  timers_.erase(found);
  task();
}

LRESULT CALLBACK Win32TaskRunner::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* const self = reinterpret_cast<Win32TaskRunner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kRunTask) {
    const std::unique_ptr<Task> task(reinterpret_cast<Task*>(lParam));
    if (self != nullptr && task && *task) {
      (*task)();
    }
    return 0;
  }
  if (message == WM_TIMER && self != nullptr) {
    self->RunTimer(wParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace quellmark
