// The update's hold on sleep, on Windows: the thread's execution state, which keeps the system
// from sleeping while nobody touches it. It does not hold off a shutdown.
#include <windows.h>

#include <memory>

#include "app/cli/update_guard.h"
#include "base/trace.h"

namespace quellmark {

struct UpdateGuard::Impl {
  bool held = false;
};

UpdateGuard::UpdateGuard() : impl_(std::make_unique<Impl>()) {}

UpdateGuard::~UpdateGuard() { End(); }

void UpdateGuard::Begin() {
  if (impl_->held) {
    return;
  }
  if (::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
    Trace("sleep not held off during the update (the system refused the execution state)");
    return;
  }
  impl_->held = true;
  Trace("sleep held off until the update ends");
}

void UpdateGuard::End() {
  if (!impl_->held) {
    return;
  }
  // Continuous alone clears what Begin asked for, and only that.
  ::SetThreadExecutionState(ES_CONTINUOUS);
  impl_->held = false;
  Trace("sleep no longer held off");
}

}  // namespace quellmark
