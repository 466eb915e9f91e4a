#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quellmark {

// What a printf conversion takes from its argument list. Two formats that give the same
// argument the same kind can stand for each other: a translation may change a field's width or
// flags, never what the value is read as.
enum class PlaceholderKind { kSigned, kUnsigned, kChar, kString, kFloat, kPointer };

struct FormatPlaceholder {
  int argument = 0;  // 1-based: positional ("%2$s") or counted in order
  PlaceholderKind kind = PlaceholderKind::kSigned;
  std::string length;      // the length modifier as written: "", "h", "l", "ll", "z", ...
  std::string conversion;  // the conversion without its "n$": "%6d", "%-3s", "%lu"
  std::size_t begin = 0;   // its bytes in the format, the "n$" included
  std::size_t end = 0;
};

struct FormatPlaceholders {
  std::vector<FormatPlaceholder> items;  // in the order they are written
  int argumentCount = 0;                 // the highest argument taken
  std::string error;                     // empty when the format is well formed
};

// The conversions of a printf format. Refused with a reason: a conversion this system never
// uses ("%n", "%*d"), a format that mixes numbered and unnumbered conversions, a number that
// skips an argument, one argument read as two kinds, a "%" at the end.
FormatPlaceholders ParseFormatPlaceholders(std::string_view format);

// Why a translation cannot stand for its English text, or empty: every argument of the
// English taken at least once, none beyond them, each as the same kind.
std::string PlaceholderMismatch(const FormatPlaceholders& english,
                                const FormatPlaceholders& translation);

const char* PlaceholderKindName(PlaceholderKind kind);

}  // namespace quellmark
