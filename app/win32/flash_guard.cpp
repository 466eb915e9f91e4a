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
  awake_.Hold();
  // Without a reason Windows lists the program as "preventing shutdown" and offers to end it
  // after a few seconds; with one the user reads why and can wait.
  ShutdownBlockReasonCreate(window_, kBlockReason);
}

void FlashGuard::End() {
  if (!Active()) {
    return;
  }
  ShutdownBlockReasonDestroy(window_);
  awake_.Release();
  window_ = nullptr;
}

}  // namespace quellmark
