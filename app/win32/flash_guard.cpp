/*
 * Opens and closes both guards as one span, with block_'s state making repeated calls no-ops.
 */
#include "app/win32/flash_guard.h"

namespace quellmark {

void FlashGuard::Begin(HWND window) {
  if (Active()) {
    return;
  }
  awake_.Hold();
  block_.Begin(window);
}

void FlashGuard::End() {
  if (!Active()) {
    return;
  }
  block_.End();
  awake_.Release();
}

}  // namespace quellmark
