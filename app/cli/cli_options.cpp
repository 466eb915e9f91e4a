/*
 * Turns the program's arguments into a CliOptions and builds the texts for help and usage errors.
 * Parsing runs in stages: a rule table splits the words into options, a loop turns each option
 * into a field, and combinations are judged only after the loop, so the order on the command line
 * does not matter to them. The first complaint found ends the parse and becomes the return value.
 * RunConsoleProgram hands such a complaint to CliUsageError for stderr, and prints the full help
 * on stdout when it was asked for.
 */
#include "app/cli/cli_options.h"

#include <charconv>
#include <filesystem>

#include "app/cli/console_platform.h"
#include "base/command_line.h"
#include "ui/message_words.h"
#include "ui/translation.h"

namespace quellmark {
namespace {

// Takes the whole text as one decimal number, or fails and leaves out alone. std::from_chars skips
// no blanks and accepts no sign for an unsigned type, so " 30", "+30" and "-30" fail, as does a
// number too large for unsigned.
bool ParseUnsigned(const std::string& text, unsigned& out) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end is tested as well as the error: for "30s" from_chars reports success with 30 and stops
  // at the 's'.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return false;
  }
  out = value;
  return true;
}

// Arguments arrive as UTF-8 on both systems; a path made from plain chars would be read in the
// Windows code page instead.
std::u8string AsUtf8Chars(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// No file is opened and no folder is made here. A path that parses can still fail later, when the
// run opens it.
std::string ParseCliOptions(const std::vector<std::string>& args, CliOptions& out) {
  using Takes = OptionRule::Takes;
  // A name added here needs its own branch in the loop below. The loop has no final else, so an
  // option without a branch would be accepted and do nothing.
  static const std::vector<OptionRule> kRules = {
      {"--help", Takes::kNothing, "-h"},  {"--version", Takes::kNothing, ""},
      {"--english", Takes::kNothing, ""}, {"--simulate", Takes::kValueAfterEqualsOnly, ""},
      {"--yes", Takes::kNothing, "-y"},   {"--result-dir", Takes::kValue, ""},
      {"--log-file", Takes::kValue, ""},  {"--record", Takes::kValue, ""},
      {"--check-sim", Takes::kValue, ""}, {"--give-up-after", Takes::kValue, ""},
      {"--list", Takes::kNothing, ""},    {"--check", Takes::kNothing, ""},
      {"--json", Takes::kNothing, ""},    {"--history", Takes::kNothing, ""},
      {"--device", Takes::kValue, ""},    {"--all", Takes::kNothing, ""},
  };
  CommandLine line;
  if (const std::optional<CommandLineError> error = ParseCommandLine(args, kRules, line)) {
    switch (error->kind) {
      case CommandLineError::Kind::kUnknownOption:
        return TranslatedText("unknown argument '%s'", error->word.c_str());
      case CommandLineError::Kind::kGivenTwice:
        return TranslatedText("%s given twice", error->word.c_str());
      // This kind does not return: the option is put back without a value, and its branch in the
      // loop words what it needs. Every kValue option must therefore test for a missing value, or
      // the mistake would pass as success.
      case CommandLineError::Kind::kMissingValue:
        line.options.push_back({error->word, std::nullopt});  // named by its own check below
        break;
    }
  }
  // The program takes options only, so a word that belongs to none is an error; just the first one
  // is named.
  if (!line.operands.empty()) {
    return TranslatedText("unknown argument '%s'", line.operands.front().c_str());
  }
  // Filled instead of out, so that an error halfway leaves the caller's options as they were.
  CliOptions parsed;
  for (const GivenOption& option : line.options) {
    const std::string& name = option.name;
    // Only noted, like the other switches: the rest is still checked, so --help with --list and
    // --check together returns the error, not the help.
    if (name == "--help") {
      parsed.help = true;
    } else if (name == "--version") {
      parsed.version = true;
    } else if (name == "--english") {
      // RunConsoleProgram has already looked for this word itself and set the language, because
      // the messages returned from here are translated too.
      parsed.english = true;
    } else if (name == "--simulate") {
      parsed.simulate = true;
      // A bare --simulate has no value and leaves simUnits empty; the default unit is added at the
      // end.
      if (option.value) {
        const std::string error = ParseSimUnits(*option.value, parsed.simUnits);
        if (!error.empty()) {
          return "--simulate: " + error;
        }
        // front() needs at least one unit, so ParseSimUnits must leave one whenever it returns no
        // error.
        parsed.sim = parsed.simUnits.front();
      }
    } else if (name == "--list") {
      parsed.list = true;
    } else if (name == "--check") {
      parsed.check = true;
    } else if (name == "--json") {
      parsed.json = true;
    } else if (name == "--history") {
      parsed.history = true;
    } else if (name == "--all") {
      parsed.all = true;
    } else if (name == "--device") {
      // An empty name is refused like a missing one, so a device that is set is never empty.
      if (!option.value || option.value->empty()) {
        return Translate("--device needs the name --list shows for the adapter");
      }
      parsed.device = *option.value;
    } else if (name == "--yes") {
      parsed.yes = true;
    } else if (name == "--result-dir") {
      if (!option.value || option.value->empty()) {
        return Translate("--result-dir needs a folder");
      }
      std::string dir = *option.value;
      // The result file's folder rule takes absolute paths only; a relative one would land
      // wherever the program happens to be started.
      std::error_code ec;
      // The overload with an error code reports a failure, such as an unreadable current folder,
      // as a usage message instead of throwing.
      std::filesystem::path path =
          std::filesystem::absolute(std::filesystem::path(AsUtf8Chars(dir)), ec);
      if (ec) {
        return "--result-dir: " + ec.message();
      }
      // Windows takes '/' too, but the result file's folder rule reads '\\' only.
      path.make_preferred();
      // u8string gives char8_t, which std::string does not take directly; the bytes are copied one
      // by one and stay UTF-8.
      const std::u8string absolute = path.u8string();
      dir.assign(absolute.begin(), absolute.end());
      const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
      // Started in /home/u, "out" becomes "/home/u/out" and gets its '/' here, while "out/"
      // already ends with one and is left alone. MakeResultFile expects that ending. back() has a
      // character to read because an empty value was refused above.
      if (dir.back() != separator) {
        dir += separator;
      }
      parsed.resultDir = dir;
    } else if (name == "--log-file") {
      // Kept as given: it is opened before the run starts, and its failure names it so.
      if (!option.value || option.value->empty()) {
        return Translate("--log-file needs a file");
      }
      parsed.logFile = *option.value;
    } else if (name == "--record") {
      if (!option.value || option.value->empty()) {
        return Translate("--record needs a file");
      }
      parsed.record = *option.value;
    } else if (name == "--check-sim") {
      if (!option.value || option.value->empty()) {
        return "--check-sim needs a recording";
      }
      parsed.checkSim = *option.value;
    } else if (name == "--give-up-after") {
      // 10 passes; 9, "10s" and an empty text do not. ParseUnsigned may write straight into
      // parsed, since a value refused here is dropped with it. Without the option the default of
      // 30 stays.
      if (!option.value || !ParseUnsigned(*option.value, parsed.giveUpSeconds) ||
          parsed.giveUpSeconds < 10) {
        return Translate("--give-up-after needs a number of seconds, at least 10");
      }
    }
  }
  // Comes before the next check, which names one of the two in its message and relies on only one
  // being set.
  if (parsed.list && parsed.check) {
    return Translate("--list and --check do not go together");
  }
  if ((parsed.list || parsed.check) && (parsed.device || parsed.yes || parsed.all)) {
    return TranslatedText("%s updates nothing; --device, --all and --yes are for an update",
                          parsed.list ? "--list" : "--check");
  }
  // --history together with --check-sim is not tested here; the next check refuses it.
  if (parsed.history && (parsed.list || parsed.check || parsed.device || parsed.yes || parsed.all ||
                         parsed.simulate || parsed.logFile)) {
    return Translate("--history only reads the update history; it takes --result-dir and --json");
  }
  if (parsed.checkSim) {
    // The test for empty guards front(): simUnits has no entry yet when --simulate was absent or
    // came without keys.
    const bool replaying = !parsed.simUnits.empty() && parsed.simUnits.front().replay;
    if (replaying || parsed.list || parsed.check || parsed.device || parsed.yes || parsed.all ||
        parsed.history || parsed.record || parsed.json || parsed.logFile) {
      return "--check-sim runs no update; it takes only --simulate's keys for the simulator "
             "(not replay=)";
    }
  }
  if (parsed.all && parsed.device) {
    return Translate("--all and --device do not go together");
  }
  // From here on simUnits has at least one entry and its first equals sim. RunSimulated builds one
  // adapter per entry, so without this a bare --simulate would run with none.
  if (parsed.simUnits.empty()) {
    parsed.simUnits.push_back(parsed.sim);
  }
  out = parsed;
  return {};
}

// Two pieces come from the platform, the default result folder and the last exit codes, so the
// rest of the text is the same on each system.
std::string CliUsage(const std::string& program) {
  const PlatformHelp help = HelpForThisSystem();
  // The eight %s are filled in order. The second gets blanks as wide as the program's name, so
  // that the continued usage line starts under the first one's options. The result folder's text
  // must end its own line, because the --give-up-after entry follows it directly.
  std::string text = TranslatedText(
      "usage: %s [--simulate[=KEY=VALUE,...]] [--yes] [--result-dir DIR] [--give-up-after S]\n"
      "       %s [--log-file FILE] [--device NAME | --all] [--json]\n"
      "       %s --list | --check [--json] [with --simulate or --log-file as above]\n"
      "       %s --history [--json] [--result-dir DIR]\n"
      "       %s --check-sim FILE [--simulate=KEY=VALUE,...]\n"
      "       %s --help | --version\n"
      "\n"
      "Finds the Pelorix, compares its firmware with the firmware this program carries, and\n"
      "updates it. stdout carries the message log exactly; stderr the progress bar, prompts\n"
      "and errors.\n"
      "\n"
      "  --simulate[=...]    use the built-in simulated adapter instead of a real one\n"
      "                      (its keys below)\n"
      "  --yes, -y           press Update as soon as it is offered (without it the program\n"
      "                      asks on a terminal, and never updates when not on one)\n"
      "  --result-dir DIR    folder of the result file PelorixFW.txt %s"
      "  --give-up-after S   end the run when the adapter answers nothing for S seconds\n"
      "                      (default 30, at least 10)\n"
      "  --log-file FILE     append to FILE, for a support case, the message log and\n"
      "                      time-stamped lines of what the program did: the adapter\n"
      "                      found, states entered, bytes sent, devices coming and going,\n"
      "                      system errors; stdout is unchanged\n"
      "  --record FILE       write to FILE (replaced) every report to and from the\n"
      "                      adapters, their arrivals, removals and failed writes, with\n"
      "                      times: what --simulate=replay=FILE plays back\n"
      "  --list              list every attached adapter, one line each: its name (USB\n"
      "                      port, else serial), mode, product id, firmware version and\n"
      "                      what an update would do; asks each for its status and\n"
      "                      version only (exit 0, or 3 when none is attached)\n"
      "  --check             the same look, no update: exit 8 when an attached adapter\n"
      "                      needs an update, else 6 when one did not answer, 7 when one\n"
      "                      could not be opened, 0 when all are up to date, 3 when none\n"
      "                      is attached\n"
      "  --json              one JSON object per line on stdout instead of the log, each\n"
      "                      with \"schema\":1: the adapters found, and during an update\n"
      "                      each unit's progress and result (see the README); never asks\n"
      "  --device NAME       update only the adapter --list names so; needed when more\n"
      "                      than one is attached (without it the program lists them and\n"
      "                      exits 9, having changed nothing)\n"
      "  --all               update every attached adapter that needs it, side by side;\n"
      "                      each log line starts with the unit's name, a summary per\n"
      "                      unit ends the run (exit 0 when every unit ended updated or\n"
      "                      up to date, else 1); needs --yes to change anything\n"
      "  --history           print the update history kept beside the result file, one\n"
      "                      line per update (--json: its records as objects, schema 1)\n"
      "  --check-sim FILE    hold the simulated adapter (--simulate's keys) against the\n"
      "                      adapter recorded in FILE (--record): one line on stdout for\n"
      "                      each answer, leaving, return or time (more than 100 ms off)\n"
      "                      where they differ; updates nothing\n"
      "  --version           print the program's version and the firmware it carries\n"
      "  --english           speak English whatever the system's language (as does\n"
      "                      QUELLMARK_ENGLISH=1 in the environment)\n"
      "\n"
      "Exit codes: 0 updated, or nothing to do; 1 the update failed, or the run could not\n"
      "be prepared (a result folder that cannot take the result file; nothing was sent),\n"
      "or output that could not be written; 2 usage error, or a log file that cannot be\n"
      "opened (nothing was sent to the adapter);\n"
      "3 no usable adapter; 4 the carried firmware is unusable; 5 an update was offered\n"
      "and not applied; 6 the adapter stopped answering; 7 another running copy is\n"
      "updating the adapter (nothing was sent to it); 8 (--check) an update is needed;\n"
      "9 more than one adapter is attached and none was chosen; 10 (--simulate=replay=)\n"
      "a request differed from the recorded one; 11 (--check-sim) the simulator differs\n"
      "from the recording; %s"
      "\n"
      "Simulated adapter keys:\n",
      program.c_str(), std::string(program.size(), ' ').c_str(), program.c_str(), program.c_str(),
      program.c_str(), program.c_str(), Translate(help.resultDirDefault),
      Translate(help.stopCodes));
  // Goes under the heading that ends the text above. It is appended, not formatted, so a '%' in it
  // is printed as it is.
  text += SimOptionsHelp();
  return text;
}

// The error is passed as an argument and never as the format, so a '%' the user typed is harmless.
// For "qm" and "--list given twice" the first line reads "qm: --list given twice".
std::string CliUsageError(const std::string& program, const std::string& error) {
  return TranslatedText("%s: %s\nTry '%s --help'.\n", program.c_str(), error.c_str(),
                        program.c_str());
}

}  // namespace quellmark
