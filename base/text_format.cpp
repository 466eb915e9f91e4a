#include "base/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace quellmark {

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

std::string FormatTextV(const char* format, va_list args) {
  // Nearly every text is a short line or a per-slice count: one pass into a stack buffer, and
  // a second pass over another copy of the arguments only for a longer text.
  char small[128];
  va_list first;
  va_copy(first, args);
  const int needed = std::vsnprintf(small, sizeof small, format, first);
  va_end(first);
  if (needed <= 0) {
    return {};
  }
  const auto length = static_cast<std::size_t>(needed);
  if (length < sizeof small) {
    return std::string(small, length);
  }
  std::string text(length + 1, '\0');
  va_list second;
  va_copy(second, args);
  std::vsnprintf(text.data(), text.size(), format, second);
  va_end(second);
  text.resize(length);
  return text;
}

}  // namespace quellmark
