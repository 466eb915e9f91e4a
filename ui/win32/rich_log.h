#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/message_log.h"

namespace quellmark {

// The message log on a "RichEdit20W" control. Every append goes to the end of the text in its
// own colour and the view follows it, unless the user has the focus in the log, where the view
// stays where they put it.
//
// Thread: the control's (UI) thread only. The engine, the link's reports and the timers all run
// there, so every append of the tool is made with the UI thread's focus in view. `view` outlives
// the log.
class RichEditLog final : public MessageLog {
 public:
  // Characters the log holds before it takes no more. The control's own limit (32,767) would
  // silently stop a long session from showing new lines.
  static constexpr LPARAM kTextLimit = LPARAM{16} * 1024 * 1024;

  // Raises `view`'s text limit to kTextLimit, once; a null view is a log that shows nothing.
  explicit RichEditLog(HWND view);

  // `colour` is 0x00BBGGRR; only the colour of the inserted text changes. Always returns 0.
  void AppendLog(std::string text, std::uint32_t colour) override;

 private:
  HWND logView;
};

// Line boundaries between the first and the last character visible in `view`'s client area; 0
// when everything visible is on one line.
int CountVisibleLines(HWND view);

}  // namespace quellmark
