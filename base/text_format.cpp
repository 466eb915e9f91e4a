#include "base/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace quellmark {

std::string FormatText(const char* format, ...) {
  // Nearly every text is a short line or a per-slice count: one pass into a stack buffer, and
  // a second pass with its own va_start only for a longer text.
  char small[128];
  va_list args;
  va_start(args, format);
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (needed <= 0) {
    return {};
  }
  const auto length = static_cast<std::size_t>(needed);
  if (length < sizeof small) {
    return std::string(small, length);
  }
  std::string text(length + 1, '\0');
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(length);
  return text;
}

}  // namespace quellmark
