/*
 * Sorts a program's arguments into options and operands by a table of rules, in one pass from left
 * to right. The result gathers in a local CommandLine, moved to the caller's only after the last
 * word, and Find serves the parser itself to catch repeats.
 */
#include "base/command_line.h"

#include <algorithm>

namespace quellmark {

const GivenOption* CommandLine::Find(const std::string& name) const {
  // The pointer returned leads into options, so it holds only until that vector changes.
  const auto it = std::find_if(options.begin(), options.end(),
                               [&](const GivenOption& option) { return option.name == name; });
  return it == options.end() ? nullptr : &*it;
}

std::optional<CommandLineError> ParseCommandLine(const std::vector<std::string>& args,
                                                 const std::vector<OptionRule>& rules,
                                                 CommandLine& out) {
  CommandLine parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      parsed.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t eq = word.find('=');
    // Without '=' eq is npos and the whole word is the name. The first '=' splits, so "--a=b=c"
    // has the value "b=c".
    const std::string name = word.substr(0, eq);
    const auto rule = std::find_if(rules.begin(), rules.end(), [&](const OptionRule& s) {
      return s.name == name || (!s.alias.empty() && s.alias == name);
    });
    if (rule == rules.end() ||
        (rule->takes == OptionRule::Takes::kNothing && eq != std::string::npos)) {
      return CommandLineError{CommandLineError::Kind::kUnknownOption, word};
    }
    // Looked up by the rule's name, so an alias followed by its long form counts as given twice.
    if (parsed.Find(rule->name) != nullptr) {
      return CommandLineError{CommandLineError::Kind::kGivenTwice, rule->name};
    }
    GivenOption given{rule->name, std::nullopt};
    if (eq != std::string::npos) {
      given.value = word.substr(eq + 1);
    } else if (rule->takes == OptionRule::Takes::kValue) {
      if (i + 1 == args.size() || args[i + 1].rfind('-', 0) == 0) {
        return CommandLineError{CommandLineError::Kind::kMissingValue, rule->name};
      }
      // Steps past the value, or the next turn would read it as an operand.
      given.value = args[++i];
    }
    parsed.options.push_back(std::move(given));
  }
  out = std::move(parsed);
  return std::nullopt;
}

}  // namespace quellmark
