#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quellmark {

// The one command-line grammar of the programs:
// - a word that starts with '-' (but is not "-" alone) is an option, "--" ends the options and
//   every later word is an operand; options and operands may come in any order before it;
// - an option that takes a value has it after '=' or as the next word; a next word that starts
//   with '-' is never taken as the value ("--result-dir --yes" is a forgotten folder, not a
//   folder named "--yes"), so such a value is given as "--name=-value";
// - an option may be given once.
struct OptionRule {
  enum class Takes { kNothing, kValue, kValueAfterEqualsOnly };
  std::string name;  // "--result-dir"
  Takes takes = Takes::kNothing;
  std::string alias;  // "-y", or empty
};

struct GivenOption {
  std::string name;                  // the rule's name, also when its alias was given
  std::optional<std::string> value;  // none only for an option that takes none, or takes one
                                     // after '=' only and was given without
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;

  // The option `name` as given, or null.
  const GivenOption* Find(const std::string& name) const;
};

struct CommandLineError {
  enum class Kind {
    kUnknownOption,  // `word` as given: no rule names it, or a value given to a flag
    kGivenTwice,     // `word` is the option's name
    kMissingValue,   // `word` is the option's name: no '=' and no next word that can be a value
  };
  Kind kind;
  std::string word;
};

// Reads `args` (without the program's name) by `rules` and tells the first word that breaks the
// grammar, leaving `out` as it was. Values are taken as they are: checking them is the caller's.
std::optional<CommandLineError> ParseCommandLine(const std::vector<std::string>& args,
                                                 const std::vector<OptionRule>& rules,
                                                 CommandLine& out);

}  // namespace quellmark
