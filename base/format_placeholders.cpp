/*
 * Breaks printf formats into their conversions and compares two such results, to tell whether one
 * text can stand for another. ParseFormatPlaceholders goes through the format once from left to
 * right, noting argument number, kind and length modifier for each conversion, then goes through
 * the argument numbers to refuse gaps and conflicts. The first problem ends the parse with error
 * set, and items found before it stay in the result. PlaceholderMismatch does not look at error,
 * so it relies on being given two results that parsed without one.
 */
#include "base/format_placeholders.h"

#include <cstring>

namespace quellmark {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads "123" at `at`; false when there is no digit or the number does not fit.
bool ReadNumber(std::string_view text, std::size_t& at, int& number) {
  // `at` moves past the digits read even when the answer is false, so a caller that wants to try
  // another reading has to put it back.
  const std::size_t first = at;
  number = 0;
  while (at < text.size() && IsDigit(text[at])) {
    // Tested before the multiplication, so number never exceeds 99999 and cannot overflow: 99999
    // is taken, while 100000 stands at 10000 when its sixth digit arrives and is refused.
    if (number > 9999) {
      return false;
    }
    number = number * 10 + (text[at] - '0');
    ++at;
  }
  return at > first;
}

// Conversions that share a kind are interchangeable in a translation, such as %u and %x. On false,
// kind is left as it was.
bool KindOf(char conversion, PlaceholderKind& kind) {
  switch (conversion) {
    case 'd':
    case 'i':
      kind = PlaceholderKind::kSigned;
      return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      kind = PlaceholderKind::kUnsigned;
      return true;
    case 'c':
      kind = PlaceholderKind::kChar;
      return true;
    case 's':
      kind = PlaceholderKind::kString;
      return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      kind = PlaceholderKind::kFloat;
      return true;
    case 'p':
      kind = PlaceholderKind::kPointer;
      return true;
    default:
      return false;
  }
}

std::string At(std::size_t offset, const std::string& what) {
  return "at byte " + std::to_string(offset) + ": " + what;
}

}  // namespace

const char* PlaceholderKindName(PlaceholderKind kind) {
  switch (kind) {
    case PlaceholderKind::kSigned:
      return "a signed number";
    case PlaceholderKind::kUnsigned:
      return "an unsigned number";
    case PlaceholderKind::kChar:
      return "a character";
    case PlaceholderKind::kString:
      return "a text";
    case PlaceholderKind::kFloat:
      return "a fraction";
    case PlaceholderKind::kPointer:
      return "a pointer";
  }
  return "?";
}

FormatPlaceholders ParseFormatPlaceholders(std::string_view format) {
  FormatPlaceholders result;
  int numbered = 0;
  int unnumbered = 0;
  for (std::size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '%') {
      continue;
    }
    // begin stays on the '%' while `at` moves on. For "%%" the loop's own ++at then steps over the
    // second '%', so it cannot open a conversion.
    const std::size_t begin = at++;
    if (at < format.size() && format[at] == '%') {
      continue;
    }
    FormatPlaceholder item;
    item.begin = begin;
    // "n$" first: a number followed by '$' is a position, otherwise it was the width.
    std::size_t afterPercent = at;
    int position = 0;
    // In "%2$s" this reads 2 and finds the '$'. In "%5d" it reads 5 and finds 'd', so `at` goes
    // back to the 5, which is read again below as the width.
    if (ReadNumber(format, at, position) && at < format.size() && format[at] == '$') {
      if (position == 0) {
        result.error = At(begin, "argument number 0 in \"%0$\"");
        return result;
      }
      ++at;
      afterPercent = at;
    } else {
      at = afterPercent;
      position = 0;
    }
    // Flags come before the width, so in "%08d" the 0 is taken here and only the 8 is left as a
    // number.
    while (at < format.size() && std::strchr("-+ #0'", format[at]) != nullptr) {
      ++at;
    }
    int unused = 0;
    if (at < format.size() && format[at] == '*') {
      result.error = At(begin, "a width or precision taken from the arguments (\"*\")");
      return result;
    }
    // The result is ignored because a width is optional. One of six digits still ends in an error:
    // "%123456d" stops at the 6, which KindOf then refuses as an unknown conversion.
    ReadNumber(format, at, unused);
    if (at < format.size() && format[at] == '.') {
      ++at;
      if (at < format.size() && format[at] == '*') {
        result.error = At(begin, "a width or precision taken from the arguments (\"*\")");
        return result;
      }
      ReadNumber(format, at, unused);
    }
    const std::size_t lengthBegin = at;
    while (at < format.size() && std::strchr("hlLqjzt", format[at]) != nullptr) {
      ++at;
    }
    item.length = std::string(format.substr(lengthBegin, at - lengthBegin));
    // Has to come before the reads of format[at] below: "%", "%5" and "%l" at the end of a text
    // all arrive here with nothing left to read.
    if (at >= format.size()) {
      result.error = At(begin, "a conversion cut off at the end of the text");
      return result;
    }
    if (format[at] == 'n') {
      result.error = At(begin, "\"%n\", which writes to memory");
      return result;
    }
    if (!KindOf(format[at], item.kind)) {
      result.error = At(begin, std::string("unknown conversion '") + format[at] + "'");
      return result;
    }
    item.end = at + 1;
    // Not `= "%" + ...`: GCC 12 at -O3 warns of an overlap (-Wrestrict) that is not there.
    std::string conversion(1, '%');
    // afterPercent lies behind any "n$", so "%2$-6d" is kept as "%-6d", while begin and end still
    // span all of it.
    conversion.append(format.data() + afterPercent, item.end - afterPercent);
    item.conversion = std::move(conversion);
    if (position > 0) {
      ++numbered;
      item.argument = position;
    } else {
      ++unnumbered;
      item.argument = unnumbered;
    }
    // Checked after either counter rises, so the error names the first conversion of the second
    // sort: in "%1$s %s" that is the "%s".
    if (numbered > 0 && unnumbered > 0) {
      result.error = At(begin, "numbered (\"%1$s\") and unnumbered (\"%s\") conversions mixed");
      return result;
    }
    if (item.argument > result.argumentCount) {
      result.argumentCount = item.argument;
    }
    result.items.push_back(std::move(item));
  }
  // Each argument read once at least, and always as one kind: printf reads the list in order
  // and cannot step over an argument it is not told the type of.
  for (int argument = 1; argument <= result.argumentCount; ++argument) {
    // Only numbered formats can fail here, as counting in order gives every conversion its own
    // argument. "%2$s" alone has an argumentCount of 2 and is refused because argument 1 has no
    // item.
    const FormatPlaceholder* first = nullptr;
    for (const FormatPlaceholder& item : result.items) {
      if (item.argument != argument) {
        continue;
      }
      if (first == nullptr) {
        first = &item;
      } else if (item.kind != first->kind || item.length != first->length) {
        result.error = At(
            item.begin, "argument " + std::to_string(argument) + " is read as two different kinds");
        return result;
      }
    }
    if (first == nullptr) {
      result.error = "argument " + std::to_string(argument) + " is never used";
      return result;
    }
  }
  return result;
}

std::string PlaceholderMismatch(const FormatPlaceholders& english,
                                const FormatPlaceholders& translation) {
  if (translation.argumentCount != english.argumentCount) {
    return "the English takes " + std::to_string(english.argumentCount) +
           " value(s), the translation " + std::to_string(translation.argumentCount);
  }
  // With equal counts and two error-free parses, both sides hold every argument from 1 to the
  // count, in whatever order they are written. Comparing with the first English item of the same
  // number is enough, since the parse has made repeated ones agree.
  for (const FormatPlaceholder& item : translation.items) {
    for (const FormatPlaceholder& original : english.items) {
      if (original.argument != item.argument) {
        continue;
      }
      if (original.kind != item.kind || original.length != item.length) {
        return "value " + std::to_string(item.argument) + " is " +
               PlaceholderKindName(original.kind) + " (" + original.conversion +
               ") in the English, but the translation reads it as " +
               PlaceholderKindName(item.kind) + " (" + item.conversion + ")";
      }
      break;
    }
  }
  return {};
}

}  // namespace quellmark
