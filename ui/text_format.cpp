#include "ui/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace quellmark {

std::string FormatText(const char* format, ...) {
  // Two passes over the arguments, each with its own va_start: measure, then write.
  va_list args;
  va_start(args, format);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (needed > 0) {
    text.resize(static_cast<std::size_t>(needed) + 1);
    va_start(args, format);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(needed));
  }
  return text;
}

}  // namespace quellmark
