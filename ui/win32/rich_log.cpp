#include "ui/win32/rich_log.h"

#include <richedit.h>

#include <utility>

#include "base/win32/utf16.h"

namespace quellmark {
namespace {

// Log texts are ASCII; anything that is not valid UTF-8 still shows, byte for byte, rather
// than vanishing from the only record the user has.
std::wstring LogText(const std::string& text) {
  if (auto wide = Widen(text)) {
    return std::move(*wide);
  }
  std::wstring bytes;
  bytes.reserve(text.size());
  for (const char c : text) {
    bytes.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  }
  return bytes;
}

}  // namespace

RichEditLog::RichEditLog(HWND view) : logView(view) {
  if (logView != nullptr) {
    SendMessageW(logView, EM_EXLIMITTEXT, 0, kTextLimit);
  }
}

void RichEditLog::AppendLog(std::string text, std::uint32_t colour) {
  CHARFORMATW format{};
  format.cbSize = sizeof(format);
  SendMessageW(logView, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_COLOR;
  format.dwEffects = 0;  // automatic colour off, or crTextColor is ignored
  format.crTextColor = static_cast<COLORREF>(colour);

  // The user's own selection is dropped: the text always goes to the end, never over theirs.
  const bool userReading = GetFocus() == logView;
  const LRESULT firstBefore = SendMessageW(logView, EM_GETFIRSTVISIBLELINE, 0, 0);
  const int length = GetWindowTextLengthW(logView);
  CHARRANGE end{length, -1};
  SendMessageW(logView, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
  SendMessageW(logView, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  const std::wstring wide = LogText(text);
  SendMessageW(logView, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));

  const int visibleLines = CountVisibleLines(logView);
  const LRESULT firstNow = SendMessageW(logView, EM_GETFIRSTVISIBLELINE, 0, 0);
  LRESULT firstWanted = firstBefore;
  if (!userReading) {
    // The newest line becomes the last one visible. Scrolling to the very end and back would
    // say the same, but rich edit versions differ in where "the end" is (the last line at the
    // top of the view or at its bottom), so the distance is worked out here.
    const LRESULT lastLine =
        SendMessageW(logView, EM_EXLINEFROMCHAR, 0, GetWindowTextLengthW(logView));
    firstWanted = lastLine - (visibleLines - 1);
    if (firstWanted < 0) {
      firstWanted = 0;
    }
  }
  // With the focus in the log the control itself may follow the caret to the end; the user's
  // place is put back.
  SendMessageW(logView, EM_LINESCROLL, 0, static_cast<LPARAM>(firstWanted - firstNow));
}

int CountVisibleLines(HWND view) {
  RECT client{};
  GetClientRect(view, &client);
  POINTL topLeft{0, 0};
  POINTL bottomRight{client.right, client.bottom};
  const LRESULT first = SendMessageW(view, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&topLeft));
  LRESULT last = SendMessageW(view, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&bottomRight));
  if (last < 0) {
    last = SendMessageW(view, WM_GETTEXTLENGTH, 0, 0);
  }
  const LRESULT firstLine = SendMessageW(view, EM_EXLINEFROMCHAR, 0, first);
  const LRESULT lastLine = SendMessageW(view, EM_EXLINEFROMCHAR, 0, last);
  return static_cast<int>(lastLine - firstLine);
}

}  // namespace quellmark
