#include "app/cli/unit_log.h"

namespace quellmark {

void UnitLog::AppendLog(std::string text, std::uint32_t /*colour*/) {
  open_ += text;
  std::string lines;
  std::size_t start = 0;
  for (std::size_t end = open_.find('\n'); end != std::string::npos;
       end = open_.find('\n', start)) {
    // A blank line gets the name without the space after it: no line ends in a space.
    const bool blank = open_.compare(start, end + 1 - start, "\r\n") == 0 ||
                       open_.compare(start, end + 1 - start, "\n") == 0;
    lines += blank ? prefix_.substr(0, prefix_.size() - 1) : prefix_;
    lines.append(open_, start, end + 1 - start);
    start = end + 1;
  }
  open_.erase(0, start);
  Emit(lines);
}

void UnitLog::Flush() {
  if (!open_.empty()) {
    Emit(prefix_ + open_ + "\r\n");
    open_.clear();
  }
}

void UnitLog::Emit(const std::string& lines) {
  if (lines.empty()) {
    return;
  }
  if (file_ != nullptr) {
    file_->AppendLogText(lines);
  }
  if (shown_) {
    bars_.Hide();
    writer_.Out(lines);
    bars_.Show();
  }
}

}  // namespace quellmark
