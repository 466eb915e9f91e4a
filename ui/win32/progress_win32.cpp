#include "ui/win32/progress_win32.h"

#include "base/win32/utf16.h"

namespace quellmark {

void WindowProgressTarget::Post(std::unique_ptr<ProgressRecord> record) {
  // A null window would post to the thread's own queue, where no handler ever frees the record.
  if (window_ != nullptr &&
      PostMessageW(window_, kProgressRecordMessage, 0, reinterpret_cast<LPARAM>(record.get()))) {
    static_cast<void>(record.release());  // the message owns it until the dialog takes it back
  }
}

std::unique_ptr<ProgressRecord> TakeProgressRecord(LPARAM lParam) {
  return std::unique_ptr<ProgressRecord>(reinterpret_cast<ProgressRecord*>(lParam));
}

void DropQueuedProgressRecords(HWND window) {
  MSG message;
  while (
      PeekMessageW(&message, window, kProgressRecordMessage, kProgressRecordMessage, PM_REMOVE)) {
    TakeProgressRecord(message.lParam);
  }
}

void ControlsProgressView::SetMirrorText(const std::string& text) {
  // Progress texts are digits, spaces and "Wait..."; the mirror is never shown.
  SetWindowTextW(mirrorEdit_, Widen(text).value_or(std::wstring()).c_str());
  const int length = GetWindowTextLengthW(mirrorEdit_);
  SendMessageW(mirrorEdit_, EM_SETSEL, static_cast<WPARAM>(length), length);
  SendMessageW(mirrorEdit_, EM_SCROLLCARET, 0, 0);
}

void ControlsProgressView::InvalidateDialog() { InvalidateRect(dialog_, nullptr, FALSE); }

}  // namespace quellmark
