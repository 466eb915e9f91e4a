#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "base/format_placeholders.h"
#include "base/text_format.h"

// Marks an English text kept in a table or a constant for the template's extraction, without
// translating it there: the table's reader passes it through Translate (or LogMessage::Words)
// at the edge.
#define QUELLMARK_N_(text) text

namespace quellmark {

// What a layer below the front ends has to say in the message log: the English text as the
// system has always written it, byte for byte, and what a front end needs to word it in another
// language: each part's English format and the values it was given (versions, codes, counts,
// names, and phrases that are messages of their own). The layers decide what happened; the
// words are chosen at the edge (ui/message_words.h).
class LogMessage {
 public:
  struct Value {
    PlaceholderKind kind = PlaceholderKind::kSigned;
    long long number = 0;
    unsigned long long unsignedNumber = 0;
    double fraction = 0;
    std::string text;
    std::shared_ptr<const LogMessage> phrase;  // a %s worded like the message around it
  };
  struct Part {
    const char* format = nullptr;  // the English message id; null for a verbatim part
    std::vector<Value> values;     // in argument order
    std::string english;
  };

  LogMessage() = default;

  // A text without values whose English (a literal, or a constant marked with QUELLMARK_N_) is
  // its message id. A '%' in it is a '%' in every language.
  static LogMessage Words(const char* english);
  // A text no language words differently: a model name, a line break of the adapter's.
  static LogMessage Verbatim(std::string text);

  // The value at `argument` (1-based, a %s) is worded at the edge like the message itself.
  // The English stays what it was built with: `phrase` must read there as that text did.
  LogMessage& WithPhrase(int argument, LogMessage phrase);

  LogMessage& operator+=(LogMessage other);
  friend LogMessage operator+(LogMessage first, LogMessage second) {
    first += std::move(second);
    return first;
  }

  const std::string& English() const { return english_; }
  const std::vector<Part>& Parts() const { return parts_; }

 private:
  friend LogMessage LogMessageOfV(const char* format, va_list args);
  std::vector<Part> parts_;
  std::string english_;
};

// A message from a printf format and its values: the compiler checks the values against the
// format (warnings are errors), the English is what FormatText makes of them, and each value is
// kept for the edge. The format is the message id: a literal, so that the template finds it.
LogMessage LogMessageOf(const char* format, ...) QUELLMARK_PRINTF_LIKE(1, 2);
LogMessage LogMessageOfV(const char* format, va_list args) QUELLMARK_PRINTF_LIKE(1, 0);

}  // namespace quellmark
