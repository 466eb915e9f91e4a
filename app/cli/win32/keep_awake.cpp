// The update's hold on sleep and on the session's end, on Windows: the thread's execution
// state, which keeps the system from sleeping while nobody touches it, and the program's hidden
// window, which refuses a logoff or shutdown while the hold lasts (session_end.h).
#include <memory>

#include "app/cli/update_guard.h"
#include "app/cli/win32/session_end.h"
#include "base/trace.h"
#include "ui/win32/system_awake.h"

namespace quellmark {

struct UpdateGuard::Impl {
  SystemAwake awake;
  bool begun = false;
  bool sessionHeld = false;
};

UpdateGuard::UpdateGuard() : impl_(std::make_unique<Impl>()) {}

UpdateGuard::~UpdateGuard() { End(); }

void UpdateGuard::Begin() {
  if (impl_->begun) {
    return;
  }
  impl_->begun = true;
  impl_->sessionHeld = HoldOffSessionEnd();
  Trace(impl_->sessionHeld ? "logoff and shutdown refused until the update ends"
                           : "logoff and shutdown not refused during the update (no window "
                             "answers them)");
  if (!impl_->awake.Hold()) {
    Trace("sleep not held off during the update (the system refused the execution state)");
    return;
  }
  Trace("sleep held off until the update ends");
}

void UpdateGuard::End() {
  if (!impl_->begun) {
    return;
  }
  impl_->begun = false;
  if (impl_->awake.Held()) {
    impl_->awake.Release();
    Trace("sleep no longer held off");
  }
  if (impl_->sessionHeld) {
    impl_->sessionHeld = false;
    ReleaseSessionEnd();
    Trace("logoff and shutdown allowed again");
  }
}

}  // namespace quellmark
