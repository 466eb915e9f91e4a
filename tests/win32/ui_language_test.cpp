// The language of the user's preferred interface languages, as Windows lists them: the first
// the programs have a catalog for, unless an English one comes before it.
#include <gtest/gtest.h>

#include <string_view>

#include "ui/win32/ui_language.h"

namespace quellmark {
namespace {

struct ListCase {
  const char* label;
  std::wstring_view names;  // NUL-separated, as the system gives them
  Language expected;
};

TEST(UiLanguageTest, TakesTheFirstPreferredLanguageWithACatalog) {
  using namespace std::string_view_literals;
  const ListCase cases[] = {
      {"German alone", L"de-DE\0\0"sv, Language::kGerman},
      {"Japanese", L"ja-JP\0\0"sv, Language::kJapanese},
      {"Simplified Chinese", L"zh-CN\0\0"sv, Language::kChineseSimplified},
      {"French", L"fr-FR\0\0"sv, Language::kFrench},
      {"Spanish of Mexico", L"es-MX\0\0"sv, Language::kSpanish},
      {"English before German", L"en-US\0de-DE\0\0"sv, Language::kEnglish},
      {"plain English before German", L"en\0de-DE\0\0"sv, Language::kEnglish},
      {"Dutch, then Japanese", L"nl-NL\0ja-JP\0\0"sv, Language::kJapanese},
      {"Dutch only", L"nl-NL\0\0"sv, Language::kEnglish},
      {"empty list", L"\0\0"sv, Language::kEnglish},
      {"nothing at all", L""sv, Language::kEnglish},
      {"last name unterminated", L"nl-NL\0fr-FR"sv, Language::kFrench},
      {"junk", L"\x00e9\x00e9\0\0"sv, Language::kEnglish},
      {"unpaired surrogate, then German", L"\xd800\0de-DE\0\0"sv, Language::kGerman},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LanguageOfPreferredList(c.names), c.expected);
  }
}

}  // namespace
}  // namespace quellmark
