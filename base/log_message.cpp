/*
 * Builds log messages that keep the finished English beside the format and values it came from.
 * LogMessageOfV parses the format to learn each argument's type and stores the values in argument
 * order, the order WithPhrase counts in. Throughout, english_ is the parts' English joined in
 * sequence; attaching a phrase does not alter it.
 */
#include "base/log_message.h"

#include <cstddef>
#include <cstdint>

namespace quellmark {

namespace {

// Reads one argument as printf would read it for a conversion of this kind and length. Branches
// that read the same type on one system read different ones on another (long is 32 bits on
// Windows), so they stay apart.
// NOLINTBEGIN(bugprone-branch-clone)
LogMessage::Value ReadValue(PlaceholderKind kind, const std::string& length, va_list& args) {
  // args is a reference so that each call moves the caller's list on by one argument. The type
  // named in va_arg must be the one that was passed, or this value and those after it are misread.
  LogMessage::Value value;
  value.kind = kind;
  switch (kind) {
    case PlaceholderKind::kSigned:
      if (length == "l") {
        value.number = va_arg(args, long);
      } else if (length == "ll" || length == "q") {
        value.number = va_arg(args, long long);
      } else if (length == "z") {
        value.number = static_cast<long long>(va_arg(args, std::size_t));
      } else if (length == "j") {
        value.number = static_cast<long long>(va_arg(args, std::intmax_t));
      } else if (length == "t") {
        value.number = static_cast<long long>(va_arg(args, std::ptrdiff_t));
      } else {
        // "h" and "hh" arrive here as well: a short or char passed through "..." is promoted to
        // int.
        value.number = va_arg(args, int);
      }
      break;
    case PlaceholderKind::kUnsigned:
      if (length == "l") {
        value.unsignedNumber = va_arg(args, unsigned long);
      } else if (length == "ll" || length == "q") {
        value.unsignedNumber = va_arg(args, unsigned long long);
      } else if (length == "z") {
        value.unsignedNumber = va_arg(args, std::size_t);
      } else if (length == "j") {
        value.unsignedNumber = static_cast<unsigned long long>(va_arg(args, std::uintmax_t));
      } else if (length == "t") {
        value.unsignedNumber = static_cast<unsigned long long>(va_arg(args, std::ptrdiff_t));
      } else {
        value.unsignedNumber = va_arg(args, unsigned);
      }
      break;
    case PlaceholderKind::kChar:
      value.number = va_arg(args, int);
      break;
    case PlaceholderKind::kString: {
      const char* text = va_arg(args, const char*);
      // A std::string cannot be made from a null pointer, so null is kept as an empty text. The
      // characters are copied, and the caller's buffer may go afterwards.
      value.text = text != nullptr ? text : "";
      break;
    }
    case PlaceholderKind::kFloat:
      // A float is promoted to double on its way through "...", so only "L" needs another type;
      // its value may lose precision in the narrowing.
      value.fraction =
          length == "L" ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
      break;
    case PlaceholderKind::kPointer:
      value.unsignedNumber = reinterpret_cast<std::uintptr_t>(va_arg(args, void*));
      break;
  }
  return value;
}
// NOLINTEND(bugprone-branch-clone)

}  // namespace

LogMessage LogMessageOf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogMessage message = LogMessageOfV(format, args);
  va_end(args);
  return message;
}

LogMessage LogMessageOfV(const char* format, va_list args) {
  LogMessage message;
  LogMessage::Part part;
  // Only the pointer is kept, so the format must outlive the message and its copies, as a literal
  // does.
  part.format = format;
  part.english = FormatTextV(format, args);
  const FormatPlaceholders placeholders = ParseFormatPlaceholders(format);
  if (placeholders.error.empty()) {
    va_list copy;
    va_copy(copy, args);
    // A va_list only goes forward, so values are read by argument number, not as written: "%2$s
    // %1$d" must read the int first. The first item with a number will do, because the parse has
    // refused conflicting ones.
    for (int argument = 1; argument <= placeholders.argumentCount; ++argument) {
      for (const FormatPlaceholder& item : placeholders.items) {
        if (item.argument == argument) {
          part.values.push_back(ReadValue(item.kind, item.length, copy));
          break;
        }
      }
    }
    va_end(copy);
  } else {
    part.format = nullptr;  // not a format this system words: shown as the English says it
  }
  // Copied before the part is moved from on the next line.
  message.english_ = part.english;
  message.parts_.push_back(std::move(part));
  return message;
}

LogMessage LogMessage::Words(const char* english) {
  LogMessage message;
  Part part;
  part.format = english;
  part.english = english;
  message.english_ = part.english;
  message.parts_.push_back(std::move(part));
  return message;
}

LogMessage LogMessage::Verbatim(std::string text) {
  LogMessage message;
  Part part;
  // format stays null, which is what marks the part as verbatim.
  part.english = std::move(text);
  message.english_ = part.english;
  message.parts_.push_back(std::move(part));
  return message;
}

LogMessage& LogMessage::WithPhrase(int argument, LogMessage phrase) {
  // Does nothing for a joined message, where an argument number would not say which part it meant,
  // so phrases go in before +=. A number out of range or a value that is not a %s is passed over
  // just as silently.
  if (parts_.size() == 1 && argument >= 1 &&
      static_cast<std::size_t>(argument) <= parts_.front().values.size()) {
    Value& value = parts_.front().values[static_cast<std::size_t>(argument) - 1];
    if (value.kind == PlaceholderKind::kString) {
      value.phrase = std::make_shared<const LogMessage>(std::move(phrase));
    }
  }
  return *this;
}

// other is a copy of its own, so its parts can be moved out even when a message is added to
// itself.
LogMessage& LogMessage::operator+=(LogMessage other) {
  english_ += other.english_;
  for (Part& part : other.parts_) {
    parts_.push_back(std::move(part));
  }
  return *this;
}

}  // namespace quellmark
