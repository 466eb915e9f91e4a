/*
 * Picks the console's language from environment variables reached only through the lookup it is
 * given. A forced choice, a C locale or a codeset other than UTF-8 settles on English before the
 * language list is read.
 */
#include "app/cli/console_language.h"

#include <string>
#include <string_view>

namespace quellmark {
namespace {

// Unset and empty look the same to callers. The view points into the lookup's own string, which
// must stay valid through later lookups.
std::string_view Value(const EnvironmentLookup& lookup, const char* name) {
  const char* value = lookup(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

bool IsCLocale(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.") ||
         name.starts_with("POSIX.");
}

// "en", "en_US.UTF-8", "en-GB": English asked for by name.
bool IsEnglishName(std::string_view name) {
  return name.size() >= 2 && name.substr(0, 2) == "en" &&
         (name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.' || name[2] == '@');
}

// The codeset of "ll_CC.codeset@modifier", lower case without '-' ("utf8"); empty when none.
std::string Codeset(std::string_view locale) {
  // "de_DE.UTF-8@euro" gives "utf8"; "de_DE@euro" has no dot and gives nothing, which the caller
  // lets pass.
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  std::string codeset;
  for (const char c : locale.substr(dot + 1)) {
    if (c == '@') {
      break;
    }
    if (c != '-' && c != '_') {
      codeset += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  return codeset;
}

}  // namespace

Language ConsoleLanguageFromEnvironment(const EnvironmentLookup& lookup) {
  const std::string_view forced = Value(lookup, "QUELLMARK_ENGLISH");
  if (!forced.empty() && forced != "0") {
    return Language::kEnglish;
  }
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = Value(lookup, name);
    if (!locale.empty()) {
      break;
    }
  }
  if (IsCLocale(locale)) {
    return Language::kEnglish;
  }
  if (const std::string codeset = Codeset(locale); !codeset.empty() && codeset != "utf8") {
    return Language::kEnglish;
  }
  std::string_view list = Value(lookup, "LANGUAGE");
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view name = list.substr(0, colon);
    // Must come first: LanguageFromLocaleName also answers kEnglish for a name it has no catalog
    // for, so "en:de" would otherwise skip to "de".
    if (IsEnglishName(name)) {
      return Language::kEnglish;
    }
    if (!name.empty()) {
      if (const Language language = LanguageFromLocaleName(name); language != Language::kEnglish) {
        return language;
      }
    }
    // Without this stop, npos + 1 wraps to 0, nothing is removed and the loop never ends.
    if (colon == std::string_view::npos) {
      break;
    }
    list.remove_prefix(colon + 1);
  }
  return LanguageFromLocaleName(locale);
}

}  // namespace quellmark
