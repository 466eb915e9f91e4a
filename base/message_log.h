#pragma once

#include <cstdint>
#include <string>

#include "base/log_message.h"

namespace quellmark {

// Colours are 0x00BBGGRR, as the Windows log control takes them. Every message of the tool is
// black.
inline constexpr std::uint32_t kLogBlack = 0x000000;

// The one way into the user's message log. Texts carry their own "\r\n"; the log adds no
// separator. Called on the UI thread only: work from other threads is posted there first.
class MessageLog {
 public:
  virtual ~MessageLog() = default;
  // Takes the text by value so that the caller may reuse its buffer at once. Nothing is said of
  // a log that cannot show the text: it has nowhere else to say it.
  virtual void AppendLog(std::string text, std::uint32_t colour) = 0;
  // A message of the layers below the front ends, worded by the log that shows it
  // (ui/message_words.h). A log that words nothing shows the English. A copy that support
  // reads (the --log-file trace) keeps the English.
  virtual void AppendMessage(const LogMessage& message, std::uint32_t colour) {
    AppendLog(message.English(), colour);
  }
};

}  // namespace quellmark
