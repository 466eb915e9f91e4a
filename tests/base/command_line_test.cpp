// The programs' one command-line grammar: what is an option, an operand and a value, and what
// is refused.
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellmark {
namespace {

using Takes = OptionRule::Takes;

// Built once on the first call and kept for the whole run, so the reference stays good for every
// case. The three rules give one option to each way of taking a value, and -y is there to be read
// back as --yes.
const std::vector<OptionRule>& Rules() {
  static const std::vector<OptionRule> rules = {
      {"--yes", Takes::kNothing, "-y"},
      {"--out", Takes::kValue, ""},
      {"--simulate", Takes::kValueAfterEqualsOnly, ""},
  };
  return rules;
}

// One option as given, "name" or "name=value" ("name" alone: no value).
std::vector<std::string> Describe(const CommandLine& line) {
  // Options are listed before operands, so their order relative to each other is lost: "a",
  // "--yes", "b" becomes "--yes", "operand a", "operand b".
  std::vector<std::string> words;
  for (const GivenOption& option : line.options) {
    // The equals sign appears whenever a value is held, even an empty one, which keeps "--out="
    // apart from an option given without a value.
    words.push_back(option.value ? option.name + "=" + *option.value : option.name);
  }
  for (const std::string& operand : line.operands) {
    words.push_back("operand " + operand);
  }
  return words;
}

// A row with a refusal is checked by that text alone and its `read` is ignored. A row without one
// must parse and match `read` exactly.
struct GrammarCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> read;       // when accepted
  std::optional<std::string> refusal;  // "unknown WORD", "twice NAME" or "missing NAME"
};

TEST(CommandLine, ReadsOptionsValuesAndOperandsOrRefusesByOneGrammar) {
  const GrammarCase cases[] = {
      {"ValueAfterEquals", {"--out=a"}, {"--out=a"}, {}},
      {"ValueAsNextWord", {"--out", "a", "b"}, {"--out=a", "operand b"}, {}},
      {"EmptyValueAfterEquals", {"--out="}, {"--out="}, {}},
      {"NextWordWithADashIsNoValue", {"--out", "--yes"}, {}, "missing --out"},
      {"LoneDashIsNoValueEither", {"--out", "-"}, {}, "missing --out"},
      {"DashValueAfterEquals", {"--out=-x"}, {"--out=-x"}, {}},
      {"ValueMissingAtTheEnd", {"--out"}, {}, "missing --out"},
      {"FirstFaultIsTold", {"--out", "--bogus"}, {}, "missing --out"},
      {"AliasReadAsItsName", {"-y"}, {"--yes"}, {}},
      {"OptionalValueOnlyAfterEquals", {"--simulate", "x"}, {"--simulate", "operand x"}, {}},
      {"OptionalValueGiven", {"--simulate=a=1,b=2"}, {"--simulate=a=1,b=2"}, {}},
      {"OperandsAnywhereBeforeTheEnd",
       {"a", "--yes", "b"},
       {"--yes", "operand a", "operand b"},
       {}},
      {"DoubleDashEndsOptions", {"--", "--yes", "-y"}, {"operand --yes", "operand -y"}, {}},
      {"DoubleDashIsNoValue", {"--out", "--", "x"}, {}, "missing --out"},
      {"UnknownLongOption", {"--bogus"}, {}, "unknown --bogus"},
      {"UnknownShortOption", {"-x"}, {}, "unknown -x"},
      {"FlagGivenAValue", {"--yes=1"}, {}, "unknown --yes=1"},
      {"RepeatedOption", {"--out=a", "--out", "b"}, {}, "twice --out"},
      {"RepeatedThroughItsAlias", {"--yes", "-y"}, {}, "twice --yes"},
  };
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLine line;
    line.operands = {"left over"};  // a refusal leaves `line` as it was
    const std::optional<CommandLineError> error = ParseCommandLine(c.args, Rules(), line);
    if (c.refusal) {
      // Stops the test here when nothing was refused, because the lines below dereference `error`.
      ASSERT_TRUE(error.has_value());
      const char* kind = error->kind == CommandLineError::Kind::kGivenTwice     ? "twice "
                         : error->kind == CommandLineError::Kind::kMissingValue ? "missing "
                                                                                : "unknown ";
      // The word differs by kind: a repeat names the option, so "--yes" then "-y" gives "twice
      // --yes", while an unknown one is quoted as typed, as in "unknown --yes=1".
      EXPECT_EQ(kind + error->word, *c.refusal);
      EXPECT_EQ(line.operands, std::vector<std::string>{"left over"});
    } else {
      // The streamed word is evaluated only when the assertion fails, which is when `error` holds
      // something.
      ASSERT_FALSE(error.has_value()) << error->word;
      EXPECT_EQ(Describe(line), c.read);
    }
  }
}

}  // namespace
}  // namespace quellmark
