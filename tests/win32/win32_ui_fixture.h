#pragma once

// Real windows for tests of the dialog's controls: a visible top-level window on the test's
// thread, and a message pump that runs what the controls and the task runner post.
#include <windows.h>

#include <functional>

namespace quellmark::testing {

// Runs the thread's messages until `done` or `milliseconds` have passed; true when done.
inline bool PumpUntil(const std::function<bool()>& done, unsigned milliseconds = 3000) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done && done()) {
      return true;
    }
    if (GetTickCount64() >= end) {
      return false;
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

inline void PumpFor(unsigned milliseconds) { PumpUntil(nullptr, milliseconds); }

// A top-level window whose messages go to `handler` first (when set).
class TestWindow {
 public:
  using Handler = std::function<bool(UINT, WPARAM, LPARAM, LRESULT&)>;

  explicit TestWindow(int width = 400, int height = 300) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &TestWindow::Proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuellmarkTestWindow";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassExW(&windowClass);
    window_ =
        CreateWindowExW(0, L"QuellmarkTestWindow", L"test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                        10, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    PumpFor(50);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  ~TestWindow() {
    if (IsWindow(window_)) {
      DestroyWindow(window_);
    }
  }

  HWND get() const { return window_; }
  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  HWND AddChild(const wchar_t* className, DWORD style, int x, int y, int width, int height,
                int id) {
    return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                           window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* const self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (self != nullptr && self->handler_ && self->handler_(message, wParam, lParam, result)) {
      return result;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window_ = nullptr;
  Handler handler_;
};

}  // namespace quellmark::testing
