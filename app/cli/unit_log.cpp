/*
 * Cuts text that arrives in arbitrary pieces into whole prefixed lines, twice over: in English for
 * the log file and as worded for stdout. Each append feeds both open buffers and hands the lines
 * it completed to one write step. Flush belongs after the unit's last append, since it ends
 * whatever is still open.
 */
#include "app/cli/unit_log.h"

#include "ui/message_words.h"

namespace quellmark {

void UnitLog::AppendLog(std::string text, std::uint32_t /*colour*/) {
  Emit(TakeLines(openEnglish_, text), TakeLines(openShown_, text));
}

void UnitLog::AppendMessage(const LogMessage& message, std::uint32_t /*colour*/) {
  Emit(TakeLines(openEnglish_, message.English()),
       TakeLines(openShown_, InProgramLanguage(message)));
}

std::string UnitLog::TakeLines(std::string& open, const std::string& text) const {
  open += text;
  std::string lines;
  std::size_t start = 0;
  // With the prefix "A: " and "ab" left open, the text "c\nde" yields "A: abc\n" and leaves "de"
  // for the next call.
  for (std::size_t end = open.find('\n'); end != std::string::npos; end = open.find('\n', start)) {
    // A blank line gets the name without the space after it: no line ends in a space.
    const bool blank = open.compare(start, end + 1 - start, "\r\n") == 0 ||
                       open.compare(start, end + 1 - start, "\n") == 0;
    lines += blank ? prefix_.substr(0, prefix_.size() - 1) : prefix_;
    lines.append(open, start, end + 1 - start);
    start = end + 1;
  }
  open.erase(0, start);
  return lines;
}

void UnitLog::Flush() {
  std::string english;
  std::string shown;
  if (!openEnglish_.empty()) {
    english = prefix_ + openEnglish_ + "\r\n";
    openEnglish_.clear();
  }
  if (!openShown_.empty()) {
    shown = prefix_ + openShown_ + "\r\n";
    openShown_.clear();
  }
  Emit(english, shown);
}

void UnitLog::Emit(const std::string& english, const std::string& shown) {
  if (file_ != nullptr && !english.empty()) {
    file_->AppendLogText(english);
  }
  if (shown_ && !shown.empty()) {
    // The bars leave the screen first, so the lines do not land among them.
    bars_.Hide();
    writer_.Out(shown);
    bars_.Show();
  }
}

}  // namespace quellmark
