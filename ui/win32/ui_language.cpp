/*
 * Chooses the program's language from an environment override, then the user's preferred list,
 * then the user's default interface language if that list cannot be read. Both Windows sources
 * arrive as NUL-ended names, so one walk handles either. The walk stops at the first name that is
 * English or maps to another language, and English is the answer when it runs out.
 */
#include "ui/win32/ui_language.h"

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/win32/utf16.h"

namespace quellmark {
namespace {

// Unset, empty and exactly "0" do not force; any other value does, even "00" or "no".
bool EnglishForced() {
  const wchar_t* const value = _wgetenv(L"QUELLMARK_ENGLISH");
  return value != nullptr && value[0] != L'\0' && std::wstring_view(value) != L"0";
}

// "en", "en-US", "en-GB": a user who put English first reads English, even with a language of
// ours further down the list.
bool IsEnglishName(std::wstring_view name) {
  return name.size() >= 2 && (name[0] == L'e' || name[0] == L'E') &&
         (name[1] == L'n' || name[1] == L'N') && (name.size() == 2 || name[2] == L'-');
}

std::optional<Language> LanguageWithCatalog(std::wstring_view name) {
  if (IsEnglishName(name)) {
    return Language::kEnglish;
  }
  const std::optional<std::string> narrow = Narrow(name);
  if (!narrow) {
    return std::nullopt;
  }
  const Language language = LanguageFromLocaleName(*narrow);
  // English here means the lookup matched nothing, because real English names returned above; an
  // empty result lets the walk try the next name.
  return language != Language::kEnglish ? std::optional<Language>(language) : std::nullopt;
}

std::wstring PreferredUiLanguages() {
  ULONG count = 0;
  ULONG length = 0;
  // This call only asks for the length, in characters with the closing NULs; the second fills the
  // buffer.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0) {
    return {};
  }
  std::vector<wchar_t> buffer(length);
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &length)) {
    return {};
  }
  return std::wstring(buffer.data(), buffer.size());
}

std::wstring DefaultUiLanguageName() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0) == 0) {
    return {};
  }
  return std::wstring(name) + L'\0';
}

}  // namespace

Language LanguageOfPreferredList(std::wstring_view names) {
  while (!names.empty() && names.front() != L'\0') {
    const std::size_t end = names.find(L'\0');
    const std::wstring_view name = names.substr(0, end);
    if (const std::optional<Language> language = LanguageWithCatalog(name)) {
      return *language;
    }
    if (end == std::wstring_view::npos) {
      break;
    }
    // Steps over the name and its NUL: "de-DE" ends at 5, so 6 characters go.
    names.remove_prefix(end + 1);
  }
  return Language::kEnglish;
}

Language WindowsProgramLanguage() {
  if (EnglishForced()) {
    return Language::kEnglish;
  }
  std::wstring names = PreferredUiLanguages();
  if (names.empty()) {
    names = DefaultUiLanguageName();
  }
  return LanguageOfPreferredList(names);
}

}  // namespace quellmark
