#pragma once

#include <cstdarg>
#include <string>

namespace quellmark {

#if defined(__GNUC__)
#define QUELLMARK_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define QUELLMARK_PRINTF_LIKE(fmt, args)
#endif

// Every user-visible text is built through this one helper so that the compiler checks each
// format against its arguments (warnings are errors). The result is UTF-8; a "%c" of byte 0
// keeps the byte, as a fixed-width field would.
std::string FormatText(const char* format, ...) QUELLMARK_PRINTF_LIKE(1, 2);

// The same, for a wrapper that carries the format attribute on its own declaration. `args` is
// left as it came (the helper works on copies).
std::string FormatTextV(const char* format, va_list args) QUELLMARK_PRINTF_LIKE(1, 0);

}  // namespace quellmark
