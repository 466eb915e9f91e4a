// A message of the engine worded at the edge: its English byte for byte, a translation with its
// values put where the translation puts them, and the English wherever a translation cannot
// stand.
#include "ui/message_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/cli/console_language.h"
#include "base/text_format.h"

namespace quellmark {
namespace {

// A catalog of the test's own, for what the shipped ones do not show (a reordering, a broken
// translation that slipped past the build).
const char* TestCatalog(const char* english) {
  // Rows are matched on the whole English format, line end included. A number such as %2$x picks
  // the value by its place in the English, so 'V', 3, 0, 9 can come out as "Version 3.0.9 (V)".
  static const struct {
    const char* english;
    const char* translated;
  } kRows[] = {
      {"File version: %c%x%x%x\r\n", "Version %2$x.%3$x.%4$x (%1$c)\r\n"},
      {"%d of %s\r\n", "%2$s: %1$6d von 100%%\r\n"},
      {"the one at %s", "den an %s"},
      {"\r\n%d adapters. Updated: %s.\r\n", "\r\n%d Adapter. Aktualisiert: %s.\r\n"},
      {"Code 0x%x\r\n", "Code %s\r\n"},  // the wrong kind: the build would refuse it
      {"Plain.\r\n", "Schlicht, 100%.\r\n"},
  };
  for (const auto& row : kRows) {
    if (std::strcmp(row.english, english) == 0) {
      return row.translated;
    }
  }
  // Without a row the English comes back as its own translation, which is what the "Verify.." case
  // relies on.
  return english;
}

// Each message is checked twice: its English, and its wording through TestCatalog. The width in a
// translation counts, so %1$6d turns 42 into four spaces and "42", and %% gives one percent sign.
// "Plain." goes in as words without values, so the single % of its translation is expected to stay
// as it is.
TEST(MessageWords, PutsTheValuesWhereTheTranslationPutsThemAndKeepsTheEnglishExact) {
  // A message used as a value inside another one. The outer message takes its English as value 2,
  // and WithPhrase(2, phrase) ties the two together, so the translated sentence is expected to
  // hold "den an usb 1-2" and not the English phrase.
  const LogMessage phrase = LogMessageOf("the one at %s", "usb 1-2");
  const struct {
    const char* name;
    LogMessage message;
    // A std::string can hold the zero byte of the CharZero case, given its length explicitly: 20
    // bytes for the English and 19 for the translation. The literal there is split after \0
    // because "\0123" would be read as the octal escape \012 followed by '3'.
    std::string english;
    std::string worded;
  } cases[] = {
      {"Reordered", LogMessageOf("File version: %c%x%x%x\r\n", 'V', 3u, 0u, 9u),
       "File version: V309\r\n", "Version 3.0.9 (V)\r\n"},
      {"WidthKeptAndPercent", LogMessageOf("%d of %s\r\n", 42, "Chip 1"), "42 of Chip 1\r\n",
       "Chip 1:     42 von 100%\r\n"},
      {"PhraseWordedToo",
       LogMessageOf("\r\n%d adapters. Updated: %s.\r\n", 2, phrase.English().c_str())
           .WithPhrase(2, phrase),
       "\r\n2 adapters. Updated: the one at usb 1-2.\r\n",
       "\r\n2 Adapter. Aktualisiert: den an usb 1-2.\r\n"},
      {"UntranslatedStaysEnglish", LogMessageOf("Verify..\r\n"), "Verify..\r\n", "Verify..\r\n"},
      {"WrongKindFallsBackToEnglish", LogMessageOf("Code 0x%x\r\n", 255u), "Code 0xff\r\n",
       "Code 0xff\r\n"},
      {"WordsWithoutValuesAsTheyStand", LogMessage::Words("Plain.\r\n"), "Plain.\r\n",
       "Schlicht, 100%.\r\n"},
      {"VerbatimPartsUntouched",
       LogMessageOf("the one at %s", "x") + LogMessage::Verbatim("Model 9\r\n"),
       "the one at xModel 9\r\n", "den an xModel 9\r\n"},
      // A %c of byte 0 keeps the byte, as FormatText does.
      {"CharZero", LogMessageOf("File version: %c%x%x%x\r\n", 0, 1u, 2u, 3u),
       std::string("File version: \0"
                   "123\r\n",
                   20),
       std::string("Version 1.2.3 (\0)\r\n", 19)},
  };
  for (const auto& c : cases) {
    // Names the row in a failure; the EXPECT checks let the remaining rows run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.message.English(), c.english);
    EXPECT_EQ(WordMessage(c.message, TestCatalog), c.worded);
  }
}

// The English of a message is FormatText's, byte for byte, for the formats the log uses.
TEST(MessageWords, EnglishIsWhatFormatTextMakes) {
  // Width 6 pads on the left: 0xabc gives three spaces and "abc", 0x1234 gives two spaces and
  // "1234".
  EXPECT_EQ(LogMessageOf("Chip 1 checksum cul:%6x , %6x\r\n", 0xabcu, 0x1234u).English(),
            FormatText("Chip 1 checksum cul:%6x , %6x\r\n", 0xabcu, 0x1234u));
  EXPECT_EQ(LogMessageOf("Chip 2 File 1/2 : %6d BYTES\r\n", 8192).English(),
            FormatText("Chip 2 File 1/2 : %6d BYTES\r\n", 8192));
  // The expected text is spelled out here, to show that backslashes in a value pass through
  // unchanged.
  EXPECT_EQ(LogMessageOf("%s%s.\r\n", "C:\\Users\\", "PelorixFW.txt").English(),
            "C:\\Users\\PelorixFW.txt.\r\n");
}

// The rows fix the order of precedence: LC_ALL, then LC_MESSAGES, then LANG. LANGUAGE goes before
// them, but only when they name a real locale, not C and not nothing. Its list is tried from the
// left: "nl:zh_CN:fr" gives Chinese because nl has no catalog, and "en_GB:de" stops at English. A
// locale in another character set than UTF-8 gives English, and QUELLMARK_ENGLISH overrides the
// rest unless it is "0".
TEST(ConsoleLanguage, ReadsTheEnvironmentAsGettextDoes) {
  const struct {
    const char* name;
    // The order of the pairs carries no meaning, since the lookup goes by name; precedence has to
    // come from the function under test.
    std::vector<std::pair<const char*, const char*>> environment;
    Language language;
  } cases[] = {
      {"Nothing", {}, Language::kEnglish},
      {"Lang", {{"LANG", "de_DE.UTF-8"}}, Language::kGerman},
      {"LcMessagesBeatsLang",
       {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}},
       Language::kFrench},
      {"LcAllBeatsAll",
       {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}},
       Language::kJapanese},
      {"EmptyLcAllIsUnset", {{"LC_ALL", ""}, {"LANG", "es_ES.UTF-8"}}, Language::kSpanish},
      {"LanguageListFirstWithACatalog",
       {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "nl:zh_CN:fr"}},
       Language::kChineseSimplified},
      {"LanguageEnglishFirst",
       {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_GB:de"}},
       Language::kEnglish},
      {"LanguageIgnoredInTheCLocale",
       {{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}},
       Language::kEnglish},
      {"LanguageIgnoredWithoutALocale", {{"LANGUAGE", "ja"}}, Language::kEnglish},
      {"LanguageWithoutACatalogLeavesTheLocale",
       {{"LANG", "fr_FR.utf8"}, {"LANGUAGE", "nl"}},
       Language::kFrench},
      {"Posix", {{"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, Language::kEnglish},
      {"NotUtf8", {{"LANG", "de_DE.ISO-8859-1"}}, Language::kEnglish},
      {"Malformed", {{"LANG", "!!de"}}, Language::kEnglish},
      {"Unknown", {{"LANG", "xx_YY.UTF-8"}}, Language::kEnglish},
      {"ForcedEnglish", {{"LANG", "ja_JP.UTF-8"}, {"QUELLMARK_ENGLISH", "1"}}, Language::kEnglish},
      {"ForcedEnglishZeroIsOff",
       {{"LANG", "ja_JP.UTF-8"}, {"QUELLMARK_ENGLISH", "0"}},
       Language::kJapanese},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stands in for the process environment and answers from the row alone, so the variables of
    // the machine running the test do not enter through it.
    const auto lookup = [&](const char* name) -> const char* {
      for (const auto& [key, value] : c.environment) {
        if (std::strcmp(key, name) == 0) {
          return value;
        }
      }
      // Null means not set, as with getenv. A variable set to "" comes back as an empty string
      // instead, which is how the EmptyLcAllIsUnset row differs from one that leaves LC_ALL out.
      return nullptr;
    };
    EXPECT_EQ(ConsoleLanguageFromEnvironment(lookup), c.language);
  }
}

}  // namespace
}  // namespace quellmark
