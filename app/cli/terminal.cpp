#include "app/cli/terminal.h"

#include <algorithm>
#include <chrono>

#include "app/cli/console_platform.h"
#include "ui/message_words.h"

namespace quellmark {
namespace {

constexpr int kBarWidth = 16;  // leaves room for the longest status in 79 columns

std::chrono::milliseconds MonotonicNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

std::string FitToColumns(const std::string& text, std::size_t columns) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    char32_t code = lead;
    if (lead >= 0xF0) {
      length = 4, code = lead & 0x07u;
    } else if (lead >= 0xE0) {
      length = 3, code = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
      length = 2, code = lead & 0x1Fu;
    }
    if (at + length > text.size()) {
      break;  // a character cut off already
    }
    for (std::size_t i = 1; i < length; ++i) {
      code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    }
    // The wide ranges of the scripts the catalogs use: Hangul Jamo, CJK punctuation to Yi,
    // Hangul syllables, compatibility ideographs, full-width forms, the supplementary planes'
    // ideographs.
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
    const std::size_t width = wide ? 2 : 1;
    if (used + width > columns) {
      break;
    }
    used += width;
    at += length;
  }
  return text.substr(0, at);
}

std::string BarText(int percent, int width) {
  const int filled = percent * width / 100;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  return bar + "]";
}

void TerminalProgressView::SetBarPosition(int percent) {
  percent_ = std::clamp(percent, 0, 100);
  Draw();
}

void TerminalProgressView::SetTransferSource(std::function<TransferFacts()> source) {
  source_ = std::move(source);
}

void TerminalProgressView::Draw() {
  if (!draw_ || percent_ < 0) {
    return;
  }
  std::string line = BarText(percent_, kBarWidth) + " " + std::to_string(percent_) + "%";
  if (source_) {
    const std::string status = status_.Describe(source_(), MonotonicNow());
    if (!status.empty()) {
      line += " " + status;
    }
  }
  // The last column is left free: a line that fills it moves the cursor on some terminals.
  line = FitToColumns(line, TerminalColumns() - 1);
  if (visible_ && line == shown_) {
    return;
  }
  // Built by appending: GCC 12 at -O3 takes "\r" + line for an overlapping copy.
  std::string frame = "\r";
  frame += line;
  if (TerminalErasesWithEscape()) {
    frame += "\033[K";
  } else if (visible_ && shown_.size() > line.size()) {
    frame.append(shown_.size() - line.size(), ' ');  // what the longer line left behind
  }
  writer_.Bar(frame);
  shown_ = line;
  visible_ = true;
}

void TerminalProgressView::HideBar() {
  if (visible_) {
    std::string wipe = "\r";
    if (TerminalErasesWithEscape()) {
      wipe += "\033[K";
    } else {
      wipe.append(shown_.size(), ' ');
      wipe += '\r';
    }
    writer_.Bar(wipe);
    visible_ = false;
  }
}

void TerminalProgressView::ShowBar() { Draw(); }

void StdoutLog::AppendMessage(const LogMessage& message, std::uint32_t colour) {
  AppendLog(InProgramLanguage(message), colour);
}

void StdoutLog::AppendLog(std::string text, std::uint32_t /*colour*/) {
  bar_.HideBar();
  writer_.Out(text);
  // A text that leaves its line open is continued by the next one; the bar would overwrite it.
  if (!text.empty() && text.back() == '\n') {
    bar_.ShowBar();
  }
}

}  // namespace quellmark
