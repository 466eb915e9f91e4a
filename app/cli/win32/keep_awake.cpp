// The update's hold on sleep, on Windows: the thread's execution state, which keeps the system
// from sleeping while nobody touches it. It does not hold off a shutdown.
#include <memory>

#include "app/cli/update_guard.h"
#include "base/trace.h"
#include "ui/win32/system_awake.h"

namespace quellmark {

struct UpdateGuard::Impl {
  SystemAwake awake;
};

UpdateGuard::UpdateGuard() : impl_(std::make_unique<Impl>()) {}

UpdateGuard::~UpdateGuard() { End(); }

void UpdateGuard::Begin() {
  if (impl_->awake.Held()) {
    return;
  }
  if (!impl_->awake.Hold()) {
    Trace("sleep not held off during the update (the system refused the execution state)");
    return;
  }
  Trace("sleep held off until the update ends");
}

void UpdateGuard::End() {
  if (!impl_->awake.Held()) {
    return;
  }
  impl_->awake.Release();
  Trace("sleep no longer held off");
}

}  // namespace quellmark
