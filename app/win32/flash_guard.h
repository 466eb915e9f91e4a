#pragma once

#include <windows.h>

#include "ui/win32/system_awake.h"

namespace quellmark {

// What keeps the computer from going away under an update: the system stays awake, and an end
// of the session (shutdown, restart, sign-out) is answered with a block and its reason, which
// Windows shows the user. A half-written adapter does not start again.
//
// Thread: the dialog's. Begin and End may be called in any order and any number of times; the
// destructor ends a span still open.
class FlashGuard {
 public:
  FlashGuard() = default;
  FlashGuard(const FlashGuard&) = delete;
  FlashGuard& operator=(const FlashGuard&) = delete;
  ~FlashGuard() { End(); }

  // From Update on. `window` is the one that answers WM_QUERYENDSESSION.
  void Begin(HWND window);
  // At the update's ending, whatever it was: the system may sleep and end the session again.
  void End();
  bool Active() const { return window_ != nullptr; }

  // The answer to WM_QUERYENDSESSION: FALSE (block) while an update runs.
  BOOL OnQueryEndSession() const { return Active() ? FALSE : TRUE; }

 private:
  HWND window_ = nullptr;
  SystemAwake awake_;
};

}  // namespace quellmark
