/*
 * Passes log entries through to shown_, or queues them in waiting_ while holding_ is set. One
 * queue takes plain texts and messages alike, so their order survives the wait. BorneOut and
 * EndHold empty it by showing, Diverged by dropping.
 */
#include "ui/replay_log.h"

#include <utility>

#include "base/text_format.h"

namespace quellmark {

void ReplayLog::AppendLog(std::string text, std::uint32_t colour) {
  if (holding_) {
    waiting_.push_back({std::move(text), colour});
    return;
  }
  shown_.AppendLog(std::move(text), colour);
}

void ReplayLog::AppendMessage(const LogMessage& message, std::uint32_t colour) {
  if (holding_) {
    waiting_.push_back({message, colour});
    return;
  }
  shown_.AppendMessage(message, colour);
}

void ReplayLog::Hold() { holding_ = true; }

void ReplayLog::BorneOut() {
  for (Waiting& waiting : waiting_) {
    if (std::string* text = std::get_if<std::string>(&waiting.text)) {
      shown_.AppendLog(std::move(*text), waiting.colour);
    } else {
      shown_.AppendMessage(std::get<LogMessage>(waiting.text), waiting.colour);
    }
  }
  // Without this the next flush would send the same entries again, their plain texts already moved
  // from.
  waiting_.clear();
}

void ReplayLog::EndHold() {
  BorneOut();
  holding_ = false;
}

void ReplayLog::Diverged(const std::string& line) {
  diverged_ = true;
  holding_ = false;
  // The notice goes straight to shown_ and takes its count before the clear: 3 waiting entries
  // give "3 of its texts".
  if (!waiting_.empty()) {
    shown_.AppendLog(FormatText("replay: what the log said after the last request that matched "
                                "is left out (%u of its texts)\r\n",
                                static_cast<unsigned>(waiting_.size())),
                     kLogBlack);
    waiting_.clear();
  }
  shown_.AppendLog(FormatText("replay: %s\r\n", line.c_str()), kLogBlack);
}

}  // namespace quellmark
