#include "app/win32/flash_guard.h"

namespace quellmark {
namespace {

constexpr wchar_t kBlockReason[] = L"Pelorix firmware update in progress";

}  // namespace

void FlashGuard::Begin(HWND window) {
  if (Active()) {
    return;
  }
  window_ = window;
  // Continuous: the request holds until it is replaced, not only until the next idle check.
  // The display may still go dark; the update does not need it.
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  // Without a reason Windows lists the program as "preventing shutdown" and offers to end it
  // after a few seconds; with one the user reads why and can wait.
  ShutdownBlockReasonCreate(window_, kBlockReason);
}

void FlashGuard::End() {
  if (!Active()) {
    return;
  }
  ShutdownBlockReasonDestroy(window_);
  SetThreadExecutionState(ES_CONTINUOUS);
  window_ = nullptr;
}

}  // namespace quellmark
