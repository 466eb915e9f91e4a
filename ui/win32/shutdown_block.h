#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace quellmark {

// An update's hold on the end of the session (shutdown, restart, sign-out), for both programs:
// the answer to WM_QUERYENDSESSION, and the reason Windows shows the user beside the program.
// Without a reason Windows lists the program as "preventing shutdown" and offers to end it
// after a few seconds, and ends a program with no visible window without listing it at all;
// with one the user reads why and can wait. A half-written adapter does not start again.
//
// Thread: that of `window`; Windows takes a reason only from the thread that made the window.
// Begin and End may be called in any order and any number of times; the destructor ends a
// block still in force.
class ShutdownBlock {
 public:
  // The system's calls. Wine cannot tell a reason back (it has no ShutdownBlockReasonQuery), so
  // a test sees what the user would read only by standing in for them.
  struct Calls {
    std::function<BOOL(HWND, LPCWSTR)> create = &::ShutdownBlockReasonCreate;
    std::function<BOOL(HWND)> destroy = &::ShutdownBlockReasonDestroy;
  };

  static constexpr wchar_t kReason[] = L"Pelorix firmware update in progress";

  ShutdownBlock() = default;
  explicit ShutdownBlock(Calls calls) : calls_(std::move(calls)) {}
  ShutdownBlock(const ShutdownBlock&) = delete;
  ShutdownBlock& operator=(const ShutdownBlock&) = delete;
  ~ShutdownBlock() { End(); }

  // `window` is the one that answers WM_QUERYENDSESSION.
  void Begin(HWND window) {
    if (Active()) {
      return;
    }
    window_ = window;
    calls_.create(window_, kReason);
  }

  void End() {
    if (!Active()) {
      return;
    }
    calls_.destroy(window_);
    window_ = nullptr;
  }

  bool Active() const { return window_ != nullptr; }

  // The answer to WM_QUERYENDSESSION: FALSE (block) while an update runs.
  BOOL OnQueryEndSession() const { return Active() ? FALSE : TRUE; }

 private:
  Calls calls_;
  HWND window_ = nullptr;
};

}  // namespace quellmark
