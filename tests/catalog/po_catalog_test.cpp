// The catalog compiler's reading of a .po file and its checks of each translation: what a
// translator's slip looks like, and that each is refused with the line it stands on.
#include "tools/catalog/po_catalog.h"

#include <gtest/gtest.h>

#include <string>

#include "base/format_placeholders.h"

namespace quellmark {
namespace {

// Refused rows carry 0 and "" in arguments and kinds, because the loop moves on before it compares
// them.
struct FormatCase {
  const char* name;
  const char* format;
  int arguments;
  const char* kinds;  // one letter per conversion as written: s(igned) u(nsigned) c t(ext) f
  const char* error;  // part of the refusal, or "" when accepted
};

// Turns a kind into the letter the tables use, so that a mismatch prints as a short string such as
// "cuuu". The switch has no default, which lets a compiler warn when a new kind is added; '?' is
// reached only by a value outside the listed kinds.
char KindLetter(PlaceholderKind kind) {
  switch (kind) {
    case PlaceholderKind::kSigned:
      return 's';
    case PlaceholderKind::kUnsigned:
      return 'u';
    case PlaceholderKind::kChar:
      return 'c';
    case PlaceholderKind::kString:
      return 't';
    case PlaceholderKind::kFloat:
      return 'f';
    case PlaceholderKind::kPointer:
      return 'p';
  }
  return '?';
}

TEST(FormatPlaceholders, ReadsTheConversionsOrSaysWhyNot) {
  // Kinds follow the order in the text, not the argument numbers: "%2$s: %1$6x" reads as "tu"
  // although argument 1 is the number. The count is of arguments, not of conversions, so "%1$s and
  // %1$s" gives 1 argument but "tt".
  const FormatCase cases[] = {
      {"PlainText", "The Pelorix is connected.\r\n", 0, "", ""},
      {"PercentLiteral", "100%% done", 0, "", ""},
      {"VersionQuadruple", "File version: %c%x%x%x\r\n", 4, "cuuu", ""},
      {"WidthAndLength", "%6d %-3s %lu %zu", 4, "stuu", ""},
      {"Reordered", "%2$s: %1$6x", 2, "tu", ""},
      {"ReusedArgument", "%1$s and %1$s", 1, "tt", ""},
      {"WritesMemory", "%n", 0, "", "writes to memory"},
      {"StarWidth", "%*d", 0, "", "\"*\""},
      {"Mixed", "%1$s %d", 0, "", "mixed"},
      {"SkippedArgument", "%1$s %3$s", 0, "", "argument 2 is never used"},
      {"TwoKindsForOne", "%1$s %1$d", 0, "", "two different kinds"},
      {"CutOff", "50%", 0, "", "cut off"},
      {"UnknownConversion", "%y", 0, "", "unknown conversion"},
      {"ZeroPosition", "%0$s", 0, "", "argument number 0"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const FormatPlaceholders read = ParseFormatPlaceholders(c.format);
    if (*c.error != '\0') {
      // A format wrongly accepted fails here too, since the fragment is not found in an empty
      // error.
      EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
      continue;
    }
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.argumentCount, c.arguments);
    std::string kinds;
    // "%%" must add no item: "100%% done" expects an empty string here and 0 arguments.
    for (const FormatPlaceholder& item : read.items) {
      kinds += KindLetter(item.kind);
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

struct TranslationCase {
  const char* name;
  const char* english;
  const char* translation;
  const char* fault;  // part of the complaint, or "" when the translation stands
};

TEST(CatalogCheck, RefusesATranslationThatWouldShowGarbageOrBreakTheLog) {
  // Values are matched by argument number: in ReorderedValues, "%2$s: %1$d" still takes a signed
  // number first and a text second. The width may differ ("%6x" against "%x"), but the length may
  // not ("%lu" against "%u"), since that changes how the argument is read.
  const TranslationCase cases[] = {
      {"Good", "\r\nThe Pelorix is connected.\r\n", "\r\nDer Pelorix ist verbunden.\r\n", ""},
      {"ReorderedValues", "%d adapters: %s.\r\n", "%2$s: %1$d Adapter.\r\n", ""},
      {"OtherWidth", "Chip 1 checksum cul:%6x , %6x\r\n", "Prüfsumme:%x , %x\r\n", ""},
      {"ValueDropped", "File version: %c%x%x%x\r\n", "Datei: %c%x%x\r\n", "takes 4 value(s)"},
      {"ValueAdded", "Updating...\r\n", "Aktualisiere %s\r\n", "takes 0 value(s)"},
      {"KindChanged", "Send Error,Error Code is:0x%x\r\n", "Fehler %s\r\n", "a text (%s)"},
      {"LengthChanged", "%lu bytes\r\n", "%u Bytes\r\n", "an unsigned number"},
      {"LeadingLineEndDropped", "\r\nThe Pelorix is disconnected.\r\n", "Getrennt.\r\n",
       "opens with"},
      {"TrailingLineEndDropped", "Verify..\r\n", "Prüfen..", "closes with"},
      {"BareLineFeed", "Verify..\r\n", "Prüfen..\n", "closes with"},
      {"BareLineFeedInside", "A.\r\nB.\r\n", "A.\nB.\r\n", "bare"},
      {"TranslationFormatBroken", "%d%%\r\n", "%d%\r\n", "translation's format"},
  };
  for (const TranslationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fault = catalog::TranslationFault(c.english, c.translation);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

constexpr const char* kHeader =
    "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

TEST(CatalogRead, ReadsEntriesAsTheGettextToolsWriteThem) {
  const std::string text =
      std::string("# translator's note\n") + kHeader +
      "#: engine/a.cpp\n#, c-format\nmsgid \"\"\n\"\\r\\nTwo \"\n"
      "\"parts: %d\\r\\n\"\nmsgstr \"\\r\\nZwei \\\"Teile\\\": %d\\r\\n\"\n\n"
      "#, fuzzy, c-format\nmsgid \"Guess %d\"\nmsgstr \"Geraten %s\"\n"
      "msgid \"Untranslated\"\nmsgstr \"\"\n\n"
      "#~ msgid \"Gone\"\n#~ msgstr \"Weg\"\n"
      "msgid \"Tab\\tand \\\\\"\nmsgstr \"Tab\\tund \\\\\"";  // no last newline
  const catalog::PoCatalog read = catalog::ReadPoCatalog("de.po", text);
  // Also shows that the fuzzy entry went unchecked, as its "%d" against "%s" would otherwise be a
  // complaint.
  ASSERT_EQ(read.errors, std::vector<std::string>{});
  // The header and the obsolete "#~" pair are not entries.
  ASSERT_EQ(read.entries.size(), 4u);
  EXPECT_EQ(read.entries[0].msgid, "\r\nTwo parts: %d\r\n");
  EXPECT_EQ(read.entries[0].msgstr, "\r\nZwei \"Teile\": %d\r\n");
  EXPECT_EQ(read.entries[0].line, 8);
  // A fuzzy guess is not held to the checks and not shown: the English stands.
  EXPECT_TRUE(read.entries[1].fuzzy);
  EXPECT_EQ(read.entries[1].msgstr, "");
  EXPECT_EQ(read.entries[2].msgstr, "");
  EXPECT_EQ(read.entries[3].msgstr, "Tab\tund \\");
}

struct MalformedCase {
  const char* name;
  const char* body;       // after the header, which ends on line 4
  const char* complaint;  // "file:line: part of the reason"
};

TEST(CatalogRead, RefusesAMalformedEntryNamingItsLine) {
  const MalformedCase cases[] = {
      {"UnclosedString", "msgid \"a\nmsgstr \"b\"\n", "de.po:5: a string must stand"},
      {"UnknownEscape", "msgid \"a\"\nmsgstr \"b\\q\"\n", "de.po:6: unknown escape \\q"},
      {"QuoteInside", "msgid \"a\"\nmsgstr \"b\"c\"\n", "de.po:6: a double quote"},
      {"MsgstrMissing", "msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"c\"\n", "de.po:5: msgid without"},
      {"MsgstrAlone", "msgstr \"b\"\n", "de.po:5: msgstr without msgid"},
      {"StrayString", "\"b\"\n", "de.po:5: a string that continues"},
      {"UnknownKeyword", "msgid \"a\"\nmsgtxt \"b\"\n", "de.po:6: unknown keyword"},
      {"Twice", "msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"a\"\nmsgstr \"c\"\n",
       "de.po:8: msgid \"a\" already stands on line 5"},
      {"Plural", "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\n", "de.po:6: plural"},
      {"Context", "msgctxt \"x\"\nmsgid \"a\"\nmsgstr \"b\"\n", "de.po:5: msgctxt"},
      {"NotUtf8", "msgid \"a\"\nmsgstr \"\xE4\"\n", "de.po:5: the text is not valid UTF-8"},
      {"OverlongUtf8", "msgid \"a\"\nmsgstr \"\xC0\xAF\"\n", "de.po:5: the text is not valid"},
      {"BrokenPlaceholder", "msgid \"v%d\"\nmsgstr \"w%s\"\n", "de.po:5: msgid \"v%d\": value 1"},
      {"DroppedLineEnd", "msgid \"\\r\\nA\\r\\n\"\nmsgstr \"A\\r\\n\"\n",
       "de.po:5: msgid \"\\r\\nA\\r\\n\": the English opens with"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const catalog::PoCatalog read = catalog::ReadPoCatalog("de.po", std::string(kHeader) + c.body);
    ASSERT_EQ(read.errors.size(), 1u);
    EXPECT_NE(read.errors[0].find(c.complaint), std::string::npos) << read.errors[0];
  }
  const catalog::PoCatalog latin1 = catalog::ReadPoCatalog(
      "de.po",
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
      "msgid \"a\"\nmsgstr \"b\"\n");
  ASSERT_EQ(latin1.errors.size(), 1u);
  EXPECT_NE(latin1.errors[0].find("de.po:1: the header must declare"), std::string::npos);
}

}  // namespace
}  // namespace quellmark
