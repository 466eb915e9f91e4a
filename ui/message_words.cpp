/*
 * Renders a LogMessage in a chosen language. WordMessage() joins the parts; for each, WordPart()
 * translates the format, checks its placeholders against the English and copies the text between
 * them, while RenderValue() prints the values. A value can itself be a message, which goes back
 * through WordMessage(), so phrases nest. InProgramLanguage() and TranslatedText() apply the
 * program's language, and for English they take the message's own English text without any of
 * these steps.
 */
#include "ui/message_words.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/text_format.h"
#include "ui/translation.h"

namespace quellmark {

namespace {

// One conversion of a translation with its value. The conversion was checked against the
// English's, the value's kind with it (base/format_placeholders.h), so the type it reads is
// the type passed.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
std::string RenderValue(const FormatPlaceholder& item, const LogMessage::Value& value,
                        const char* (*translate)(const char*)) {
  const char* conversion = item.conversion.c_str();
  const std::string& length = item.length;
  std::string phrase;
  // `conversion` is a single printf conversion and the arguments are passed variadically, so each
  // case must cast to exactly the type that the length modifier makes printf read.
  auto print = [conversion](auto... args) { return FormatText(conversion, args...); };
  switch (item.kind) {
    case PlaceholderKind::kSigned:
      if (length == "l") return print(static_cast<long>(value.number));
      if (length == "ll" || length == "q") return print(value.number);
      if (length == "z") return print(static_cast<std::size_t>(value.number));
      if (length == "j") return print(static_cast<std::intmax_t>(value.number));
      if (length == "t") return print(static_cast<std::ptrdiff_t>(value.number));
      // Lengths not listed above end here as well: short and char arguments are promoted to int in
      // a variadic call, so int is the type to pass.
      return print(static_cast<int>(value.number));
    case PlaceholderKind::kUnsigned:
      if (length == "l") return print(static_cast<unsigned long>(value.unsignedNumber));
      if (length == "ll" || length == "q") return print(value.unsignedNumber);
      if (length == "z") return print(static_cast<std::size_t>(value.unsignedNumber));
      if (length == "j") return print(static_cast<std::uintmax_t>(value.unsignedNumber));
      if (length == "t") return print(static_cast<std::ptrdiff_t>(value.unsignedNumber));
      return print(static_cast<unsigned>(value.unsignedNumber));
    case PlaceholderKind::kChar:
      return print(static_cast<int>(value.number));
    case PlaceholderKind::kString:
      // `phrase` is a named local so that its characters outlive the c_str() pointer handed to
      // print.
      phrase = value.phrase ? WordMessage(*value.phrase, translate) : value.text;
      return print(phrase.c_str());
    case PlaceholderKind::kFloat:
      if (length == "L") return print(static_cast<long double>(value.fraction));
      return print(value.fraction);
    case PlaceholderKind::kPointer:
      // A pointer travels as its number; printing it takes the pointer back.
      return print(reinterpret_cast<void*>(  // NOLINT(performance-no-int-to-ptr)
          static_cast<std::uintptr_t>(value.unsignedNumber)));
  }
  return {};
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

bool HasPhrase(const LogMessage::Part& part) {
  for (const LogMessage::Value& value : part.values) {
    if (value.phrase) {
      return true;
    }
  }
  return false;
}

std::string WordPart(const LogMessage::Part& part, const char* (*translate)(const char*)) {
  // A part without a format has nothing to look up; its English is used as it is.
  if (part.format == nullptr) {
    return part.english;
  }
  const char* translated = translate(part.format);
  // Getting the same pointer back counts as having no translation. A part that contains a phrase
  // is still rendered, since the phrase may have a translation of its own.
  if (translated == part.format && !HasPhrase(part)) {
    return part.english;
  }
  if (part.values.empty()) {
    // A text without values reads as it stands, '%' and all, like its English.
    return translated;
  }
  const FormatPlaceholders english = ParseFormatPlaceholders(part.format);
  const FormatPlaceholders words = ParseFormatPlaceholders(translated);
  // The build refuses such a catalog; should one slip through, the owner reads the English
  // rather than garbage.
  if (!words.error.empty() || !PlaceholderMismatch(english, words).empty() ||
      static_cast<std::size_t>(english.argumentCount) != part.values.size()) {
    return part.english;
  }
  std::string out;
  std::size_t at = 0;
  const std::size_t size = std::strlen(translated);
  // Copies the text before each placeholder, then the value. In "50%% of %s" the placeholder
  // begins at 8: at index 2 one '%' is copied and index 3 is skipped, so the output is "50% of "
  // and then the value.
  for (const FormatPlaceholder& item : words.items) {
    for (; at < item.begin; ++at) {
      out += translated[at];
      if (translated[at] == '%') {
        ++at;  // "%%"
      }
    }
    // Arguments count from 1, so argument 2 reads values[1]. Choosing by number rather than by
    // position lets a translation put the values in another order.
    out += RenderValue(item, part.values[static_cast<std::size_t>(item.argument) - 1], translate);
    at = item.end;
  }
  // The text after the last placeholder, with the same rule for "%%".
  for (; at < size; ++at) {
    out += translated[at];
    if (translated[at] == '%') {
      ++at;
    }
  }
  return out;
}

}  // namespace

std::string WordMessage(const LogMessage& message, const char* (*translate)(const char*)) {
  std::string out;
  for (const LogMessage::Part& part : message.Parts()) {
    out += WordPart(part, translate);
  }
  return out;
}

std::string InProgramLanguage(const LogMessage& message) {
  if (ProgramLanguage() == Language::kEnglish) {
    return message.English();
  }
  return WordMessage(message, Translate);
}

// The arguments must match the conversions in `english`, as for printf. They are read into a
// LogMessage in the English order first, because a va_list can only be walked in order while a
// translation may reorder its values.
std::string TranslatedText(const char* english, ...) {
  va_list args;
  va_start(args, english);
  const LogMessage message = LogMessageOfV(english, args);
  va_end(args);
  return InProgramLanguage(message);
}

}  // namespace quellmark
