#pragma once

#include <windows.h>

#include <utility>

#include "ui/win32/shutdown_block.h"
#include "ui/win32/system_awake.h"

namespace quellmark {

// What keeps the computer from going away under an update: the system stays awake, and an end
// of the session (shutdown, restart, sign-out) is answered with a block and its reason, which
// Windows shows the user.
//
// Thread: the dialog's. Begin and End may be called in any order and any number of times; the
// destructor ends a span still open.
class FlashGuard {
 public:
  FlashGuard() = default;
  explicit FlashGuard(ShutdownBlock::Calls calls) : block_(std::move(calls)) {}
  FlashGuard(const FlashGuard&) = delete;
  FlashGuard& operator=(const FlashGuard&) = delete;
  ~FlashGuard() { End(); }

  // From Update on. `window` is the one that answers WM_QUERYENDSESSION.
  void Begin(HWND window);
  // At the update's ending, whatever it was: the system may sleep and end the session again.
  void End();
  bool Active() const { return block_.Active(); }

  // The answer to WM_QUERYENDSESSION: FALSE (block) while an update runs.
  BOOL OnQueryEndSession() const { return block_.OnQueryEndSession(); }

 private:
  ShutdownBlock block_;
  SystemAwake awake_;
};

}  // namespace quellmark
