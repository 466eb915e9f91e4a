#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/log_message.h"
#include "base/message_log.h"

namespace quellmark {

// The log of a front end that plays a recording as its adapter and stays open after the run
// (the demo dialog), in front of the log that shows. While an update is under way, what is
// logged waits until the recording bears it out, that is until the next request has matched
// the recorded one; a request that diverges drops what waits and says where the replay
// diverged. The engine logs its success before its last request, so an update whose last
// request diverges shows no success.
//
// Thread: the UI thread. `shown` outlives it.
class ReplayLog final : public MessageLog {
 public:
  explicit ReplayLog(MessageLog& shown) : shown_(shown) {}
  ReplayLog(const ReplayLog&) = delete;
  ReplayLog& operator=(const ReplayLog&) = delete;

  void AppendLog(std::string text, std::uint32_t colour) override;
  void AppendMessage(const LogMessage& message, std::uint32_t colour) override;

  // An update begins: from now on what is logged waits.
  void Hold();
  // A request matched the recording: what waits is shown, and later texts wait again.
  void BorneOut();
  // The update ended: what waits is shown, and texts are shown at once again.
  void EndHold();
  // A request diverged; `line` names it (SimReplay::divergence()). What waits is dropped, and
  // the log says so and where the replay diverged, in English as the console programs print
  // it. Texts are shown at once from then on.
  void Diverged(const std::string& line);
  bool diverged() const { return diverged_; }

 private:
  struct Waiting {
    std::variant<std::string, LogMessage> text;
    std::uint32_t colour;
  };

  MessageLog& shown_;
  bool holding_ = false;
  bool diverged_ = false;
  std::vector<Waiting> waiting_;
};

}  // namespace quellmark
