// quellmark-pack: the release step. Reads the command line, runs one packer step, reports.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "bundle/bundle_builder.h"
#include "bundle/bundle_loader.h"
#include "tools/packer/packer.h"

namespace {

// Usage() promises these values to the scripts that call the tool, so text and constants change
// together.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

std::string Usage() {
  return "usage:\n"
         "  quellmark-pack build [--version V309] [--date yyyy/mm/dd] [--maker QZ] [--vendor "
         "hhhh]\n"
         "                       [--product hhhh] [--plan 1|2|3] --output FILE [--overwrite]\n"
         "                       IMG0 IMG1 IMG2 IMG3 IMG4\n"
         "  quellmark-pack append EXE BUNDLE [--output OUT [--overwrite]] [--drop-signature]\n"
         "  quellmark-pack replace EXE BUNDLE [--output OUT [--overwrite]] [--drop-signature]\n"
         "  quellmark-pack strip EXE [--output OUT [--overwrite]] [--drop-signature]\n"
         "  quellmark-pack info EXE\n"
         "  quellmark-pack standin DIR [--overwrite]\n"
         "  quellmark-pack --help\n"
         "\n"
         "build    composes a firmware bundle from five images, with an integrity record (the\n"
         "         SHA-256 of the bundle); unset header fields take this release's values\n"
         "         (" +
         quellmark::DescribeReleaseFields() +
         ").\n"
         "append   carries BUNDLE and its integrity record after EXE's last byte and checks the\n"
         "         result with the loader.\n"
         "replace  swaps the bundle EXE carries for BUNDLE, with the same checks.\n"
         "strip    removes the bundle EXE carries.\n"
         "info     shows what the loader finds in EXE, the integrity record included.\n"
         "standin  writes this release's stand-in images, image0.bin .. image4.bin, into DIR.\n"
         "\n"
         "append, replace and strip change EXE in place unless --output names another file. A "
         "step\n"
         "never writes over one of its own input files, under any name. It keeps a file that\n"
         "exists (an --output, standin's images) unless --overwrite is given, or the file holds\n"
         "exactly what the step would write. A step that fails or is refused changes no file.\n"
         "Exit status: 0 done, 1 refused or failed, 2 usage error.\n"
         "\n"
         "Release order: build, pack, sign, verify. A signature covers the bytes a step changes,\n"
         "so append, replace and strip refuse a signed EXE; --drop-signature removes the\n"
         "signature instead (the certificate table, its directory entry, the checksum fixed),\n"
         "and the result must be signed again.\n"
         "A value that starts with '-' is given as --output=VALUE; '--' ends the options.\n";
}

// One row of the command table. Parse checks an invocation against its row, so a rule that differs
// between commands belongs here if a field can express it.
struct Command {
  const char* name;
  // The exact number of operands; Parse refuses fewer as well as more, which is what lets Run
  // index its files without a check.
  std::size_t positionals;
  std::vector<quellmark::OptionRule> options;
  bool outputRequired;
};

// The table is a function-local static, built on the first call and alive until exit, so the
// pointer an Invocation keeps into it stays valid. A new command needs a row here, a branch in Run
// and its lines in Usage().
const std::vector<Command>& Commands() {
  using Takes = quellmark::OptionRule::Takes;
  const auto valued = [](const char* name) {
    return quellmark::OptionRule{name, Takes::kValue, ""};
  };
  const auto flag = [](const char* name) {
    return quellmark::OptionRule{name, Takes::kNothing, ""};
  };
  static const std::vector<Command> commands = {
      {"build",
       5,
       {valued("--version"), valued("--date"), valued("--maker"), valued("--vendor"),
        valued("--product"), valued("--plan"), valued("--output"), flag("--overwrite")},
       true},
      {"append", 2, {valued("--output"), flag("--overwrite"), flag("--drop-signature")}, false},
      {"replace", 2, {valued("--output"), flag("--overwrite"), flag("--drop-signature")}, false},
      {"strip", 1, {valued("--output"), flag("--overwrite"), flag("--drop-signature")}, false},
      {"info", 1, {}, false},
      {"standin", 1, {flag("--overwrite")}, false},
  };
  return commands;
}

// What Parse hands to Run. It is complete only when Parse returned an empty string; after an error
// it may be partly filled, with `command` still null.
struct Invocation {
  const Command* command = nullptr;
  // Keyed by the option's name with its dashes, as in "--output". A flag is stored with an empty
  // value, so its presence is what counts.
  std::map<std::string, std::string> options;
  std::vector<std::string> positionals;
};

// Goes to stderr with the whole usage text behind the reason, while --help prints the same text to
// stdout and succeeds.
int UsageError(const std::string& why) {
  std::fprintf(stderr, "quellmark-pack: %s\n%s", why.c_str(), Usage().c_str());
  return kExitUsage;
}

// Returns an empty string when `args` form a whole invocation, otherwise what is wrong.
std::string Parse(const std::vector<std::string>& args, Invocation& out) {
  if (args.empty()) {
    return "no command given";
  }
  for (const Command& c : Commands()) {
    if (args[0] == c.name) {
      out.command = &c;
    }
  }
  if (out.command == nullptr) {
    return "unknown command '" + args[0] + "'";
  }
  const Command& command = *out.command;
  quellmark::CommandLine line;
  // The command word is args[0], so parsing starts behind it, against this command's own rules:
  // --plan is known to build and unknown to strip.
  if (const auto error = quellmark::ParseCommandLine(
          std::vector<std::string>(args.begin() + 1, args.end()), command.options, line)) {
    switch (error->kind) {
      case quellmark::CommandLineError::Kind::kUnknownOption: {
        // The word may carry a value, so the name is what stands before '='; without one, find
        // gives npos and substr keeps the whole word. "--overwrite=yes" becomes "--overwrite",
        // which the loop finds among the rules, and the message can say that it takes no value.
        const std::string name = error->word.substr(0, error->word.find('='));
        for (const quellmark::OptionRule& rule : command.options) {
          if (rule.name == name) {
            return name + " takes no value";  // a flag given "=VALUE"
          }
        }
        return std::string("'") + command.name + "' takes no option " + name;
      }
      case quellmark::CommandLineError::Kind::kGivenTwice:
        return error->word + " given twice";
      case quellmark::CommandLineError::Kind::kMissingValue:
        return error->word + " needs a value";
    }
  }
  for (const quellmark::GivenOption& option : line.options) {
    out.options.emplace(option.name, option.value.value_or(std::string()));
  }
  out.positionals = std::move(line.operands);
  // Tests presence only; an --output given with an empty value gets past this and is caught by the
  // next check.
  if (command.outputRequired && out.options.count("--output") == 0) {
    return std::string(command.name) + " needs --output FILE";
  }
  // An empty variable must not turn "write there" into "change the input in place".
  if (const auto it = out.options.find("--output"); it != out.options.end() && it->second.empty()) {
    return "--output is empty; leave it out to change the file in place";
  }
  // standin takes --overwrite but has no --output, so the pairing rule below must leave it out; it
  // applies only to commands whose row lists --output.
  const bool takesOutput =
      std::any_of(command.options.begin(), command.options.end(),
                  [](const quellmark::OptionRule& rule) { return rule.name == "--output"; });
  if (takesOutput && out.options.count("--overwrite") != 0 && out.options.count("--output") == 0) {
    return "--overwrite goes with --output; without --output, EXE is changed in place";
  }
  // Comes after the option checks, so a line with both kinds of mistake reports the option first.
  // For strip with two operands the message reads "strip takes 1 file, 2 given".
  if (out.positionals.size() != command.positionals) {
    const std::string what = command.name == std::string("build") ? " image files" : " files";
    return std::string(command.name) + " takes " + std::to_string(command.positionals) +
           (command.positionals == 1 ? " file" : what) + ", " +
           std::to_string(out.positionals.size()) + " given";
  }
  return {};
}

// An option the user left out keeps the release default in `fields`.
quellmark::HeaderFields FieldsFrom(const std::map<std::string, std::string>& options) {
  quellmark::HeaderFields fields;
  // Null means the option was not given, which differs from given but empty: the first keeps the
  // default, the second replaces it. The pointer leads into `options` and is used only while that
  // map lives.
  const auto given = [&](const char* name) -> const std::string* {
    const auto it = options.find(name);
    return it == options.end() ? nullptr : &it->second;
  };
  // A wrong length becomes a character ComposeHeader refuses, so its message names the field.
  if (const std::string* v = given("--version")) {
    // The first character is the letter and the rest the digits, so "V309" gives 'V' and "309".
    // The empty case is split off because substr(1) throws on an empty string.
    fields.versionLetter = v->empty() ? '\0' : (*v)[0];
    fields.versionDigits = v->empty() ? std::string() : v->substr(1);
  }
  if (const std::string* v = given("--date")) fields.date = *v;
  if (const std::string* v = given("--maker")) fields.makerTag = *v;
  if (const std::string* v = given("--vendor")) fields.vendorId = *v;
  if (const std::string* v = given("--product")) fields.productId = *v;
  // The field holds one character, so "12" must not be cut to '1' and build a bundle for a plan
  // nobody asked for; it becomes '\0'.
  if (const std::string* v = given("--plan")) fields.plan = v->size() == 1 ? (*v)[0] : '\0';
  return fields;
}

// Expects an Invocation that Parse accepted: the command pointer is set and the number of files
// matches, so files[0] and files[1] exist where they are used.
int Run(const Invocation& inv) {
  const std::string name = inv.command->name;
  const auto optionOr = [&](const char* option) {
    const auto it = inv.options.find(option);
    return it == inv.options.end() ? std::string() : it->second;
  };
  // Empty when --output was not given, which stands for changing EXE in place. Parse has already
  // refused an --output that was given empty, so the two cannot be confused here.
  const std::string output = optionOr("--output");
  const auto& files = inv.positionals;
  // Parse lets --drop-signature through only for append, replace and strip; for the other commands
  // this stays kRefuse and is not passed on.
  const quellmark::SignatureRule signature = inv.options.count("--drop-signature") != 0
                                                 ? quellmark::SignatureRule::kDrop
                                                 : quellmark::SignatureRule::kRefuse;
  const quellmark::ExistingOutput existing = inv.options.count("--overwrite") != 0
                                                 ? quellmark::ExistingOutput::kOverwrite
                                                 : quellmark::ExistingOutput::kKeep;

  quellmark::PackResult result;
  std::string report;
  if (name == "build") {
    result = quellmark::BuildBundleFile(FieldsFrom(inv.options), files, output, existing);
  } else if (name == "append") {
    result = quellmark::AppendBundle(files[0], files[1], output, {}, signature, existing);
  } else if (name == "replace") {
    result = quellmark::ReplaceBundle(files[0], files[1], output, {}, signature, existing);
  } else if (name == "strip") {
    result = quellmark::StripBundle(files[0], output, signature, existing);
  } else if (name == "info") {
    // The only branch that gets `report`; the others leave it empty, and the line printed at the
    // end is then result.message.
    result = quellmark::InspectBundle(files[0], report);
  } else {
    // Only standin is left here, since Parse accepts no name outside the table. A command added to
    // the table without a branch of its own would end up writing images.
    result = quellmark::WriteStandInImages(files[0], existing);
  }

  if (!result.ok) {
    // The loader's own wording comes first, so it can be matched with a log line; the step's
    // message follows in either case.
    if (result.loaderError != quellmark::BundleLoadError::kNone) {
      // The line the tool itself would log for this file, ended as a terminal line.
      std::fprintf(stderr, "%s\n", quellmark::BundleLoadErrorLine(result.loaderError).c_str());
    }
    std::fprintf(stderr, "quellmark-pack: %s: %s\n", name.c_str(), result.message.c_str());
    return kExitFailed;
  }
  std::fputs(report.empty() ? (result.message + "\n").c_str() : report.c_str(), stdout);
  // stdout may be buffered, so a full disk or a closed pipe can show up only at the flush; without
  // it the tool would exit 0 although its report was lost.
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Looks for help before anything is parsed, so "build --help" works without the images and
  // --output that build requires. The scan stops at "--", behind which a file may be named "-h".
  for (const std::string& arg : args) {
    if (arg == "--") {
      break;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage().c_str(), stdout);
      return kExitOk;
    }
  }
  // Covers Parse as well as Run, since both allocate; an exception that left main would end the
  // program without a message or one of the documented exit values.
  try {
    Invocation inv;
    if (const std::string error = Parse(args, inv); !error.empty()) {
      return UsageError(error);
    }
    return Run(inv);
  } catch (const std::exception& e) {
    // Out of memory or a library fault. The rename is a step's last act, so no file changed.
    std::fprintf(stderr, "quellmark-pack: failed, no file changed: %s\n", e.what());
    return kExitFailed;
  }
}
