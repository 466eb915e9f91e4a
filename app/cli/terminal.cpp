#include "app/cli/terminal.h"

#include <algorithm>

#include "base/text_format.h"

namespace quellmark {

void TerminalProgressView::SetBarPosition(int percent) {
  percent_ = std::clamp(percent, 0, 100);
  Draw();
}

void TerminalProgressView::Draw() {
  if (!draw_ || percent_ < 0) {
    return;
  }
  constexpr int kWidth = 40;
  const int filled = percent_ * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  writer_.Bar(FormatText("\r[%s] %3d%%", bar.c_str(), percent_));
  visible_ = true;
}

void TerminalProgressView::HideBar() {
  if (visible_) {
    writer_.Bar("\r\033[K");
    visible_ = false;
  }
}

void TerminalProgressView::ShowBar() { Draw(); }

int StdoutLog::AppendLog(std::string text, std::uint32_t /*colour*/) {
  bar_.HideBar();
  writer_.Out(text);
  // A text that leaves its line open is continued by the next one; the bar would overwrite it.
  if (!text.empty() && text.back() == '\n') {
    bar_.ShowBar();
  }
  return 0;
}

}  // namespace quellmark
