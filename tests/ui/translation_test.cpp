// Which language a locale name asks for, and the program's texts through the built-in
// catalogs.
#include "ui/translation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ui/catalog_table.h"

namespace quellmark {
namespace {

TEST(Translation, ReadsTheLanguageOfALocaleNameOrFallsBackToEnglish) {
  const struct {
    const char* name;
    Language language;
  } cases[] = {
      {"de_DE.UTF-8", Language::kGerman},
      {"de_AT", Language::kGerman},
      {"de", Language::kGerman},
      {"fr_CA.utf8@euro", Language::kFrench},
      {"fr-FR", Language::kFrench},
      {"es_MX.UTF-8", Language::kSpanish},
      {"es-419", Language::kSpanish},
      {"ja_JP.UTF-8", Language::kJapanese},
      {"JA-jp", Language::kJapanese},
      {"zh_CN.UTF-8", Language::kChineseSimplified},
      {"zh-Hans", Language::kChineseSimplified},
      {"zh-Hans-HK", Language::kChineseSimplified},
      {"zh_SG", Language::kChineseSimplified},
      {"zh", Language::kChineseSimplified},
      // Only the simplified script has a catalog.
      {"zh_TW.UTF-8", Language::kEnglish},
      {"zh-Hant", Language::kEnglish},
      {"zh-HK", Language::kEnglish},
      {"en_US.UTF-8", Language::kEnglish},
      {"nl_NL", Language::kEnglish},
      {"C", Language::kEnglish},
      {"C.UTF-8", Language::kEnglish},
      {"POSIX", Language::kEnglish},
      {"", Language::kEnglish},
      {"de_DE.", Language::kEnglish},
      {"de DE", Language::kEnglish},
      {"../de", Language::kEnglish},
      {"de__DE", Language::kEnglish},
      {"deutsch", Language::kEnglish},
      {"d3", Language::kEnglish},
      {"de_DE.UTF-8/../x", Language::kEnglish},
      {"-de", Language::kEnglish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LanguageFromLocaleName(c.name), c.language);
  }
}

class TranslateTest : public ::testing::Test {
 protected:
  void TearDown() override { SetProgramLanguage(Language::kEnglish); }
};

// Every built-in translation is found through Translate by its English, as the sorted lookup
// must find it, and English passes every text through as it is.
TEST_F(TranslateTest, FindsEveryBuiltInTranslationAndLeavesEnglishAlone) {
  for (std::size_t i = 0; i < kBuiltInCatalogCount; ++i) {
    const BuiltInCatalog& catalog = kBuiltInCatalogs[i];
    SetProgramLanguage(catalog.language);
    for (std::size_t e = 0; e < catalog.count; ++e) {
      SCOPED_TRACE(catalog.entries[e].english);
      std::string copy = catalog.entries[e].english;  // found by its bytes, not its address
      EXPECT_STREQ(Translate(copy.c_str()), catalog.entries[e].translated);
    }
    EXPECT_STREQ(Translate("no such text"), "no such text");
    SetProgramLanguage(Language::kEnglish);
    for (std::size_t e = 0; e < catalog.count; ++e) {
      EXPECT_EQ(Translate(catalog.entries[e].english), catalog.entries[e].english);
    }
  }
}

}  // namespace
}  // namespace quellmark
