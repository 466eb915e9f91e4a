#include "ui/win32/progress_win32.h"

#include "base/win32/utf16.h"

namespace quellmark {

void ControlsProgressView::SetMirrorText(const std::string& text) {
  // Progress texts are digits, spaces and "Wait..."; the mirror is never shown.
  SetWindowTextW(mirrorEdit_, Widen(text).value_or(std::wstring()).c_str());
  const int length = GetWindowTextLengthW(mirrorEdit_);
  SendMessageW(mirrorEdit_, EM_SETSEL, static_cast<WPARAM>(length), length);
  SendMessageW(mirrorEdit_, EM_SCROLLCARET, 0, 0);
}

void ControlsProgressView::InvalidateDialog() { InvalidateRect(dialog_, nullptr, FALSE); }

}  // namespace quellmark
