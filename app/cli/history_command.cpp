/*
 * Loads the whole update history into memory, has ReadHistory split it into records, and prints
 * them to stdout, each as a readable line or as JSON. Everything that is not a record goes to
 * stderr, so stdout stays fit for a script. Records are printed before damage is reported, so what
 * could be read is not lost. A file that does not exist yet counts as a normal listing; one that
 * is unreadable or damaged ends in kNotPrepared.
 */
#include "app/cli/history_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cli/console_platform.h"
#include "app/cli/run_endings.h"
#include "base/text_format.h"
#include "ui/message_words.h"
#include "ui/update_history.h"

namespace quellmark {
namespace {

std::string Or(const std::optional<std::string>& value, const char* otherwise) {
  return value ? *value : std::string(otherwise);
}

std::string HumanLine(const HistoryRecord& r) {
  // The strings Or returns are temporaries that last until the whole call ends, so their c_str()
  // pointers hold. An empty unit with no version before and 1.2 after prints as "-", padded to 12
  // columns, then "? -> 1.2".
  std::string line = FormatText(
      "%s  %-12s %s -> %s  %s", r.time.c_str(), r.unit.empty() ? "-" : r.unit.c_str(),
      Or(r.versionBefore, "?").c_str(), Or(r.versionAfter, "?").c_str(), r.ending.c_str());
  if (r.reason) {
    line += " (" + *r.reason + ")";
  }
  if (!r.serial.empty()) {
    line += "  serial " + r.serial;
  }
  line += "  " + r.program + " " + r.programVersion;
  return line + "\n";
}

}  // namespace

int RunHistory(const std::string& program, const std::string& resultDir, bool json) {
  const std::string name = resultDir + kHistoryFileName;
  // Through char8_t the path takes the name as UTF-8, whatever narrow encoding the system uses.
  const std::filesystem::path path(
      std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
  std::error_code ec;
  // Only a definite "not there" ends here; when the check itself fails, the open below decides.
  if (!std::filesystem::exists(path, ec) && !ec) {
    PrintTo(stderr, TranslatedText("%s: no update recorded yet (%s does not exist)\n",
                                   program.c_str(), name.c_str()));
    return ExitCodeOf(Ending::kListed);
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file || !text) {
    PrintTo(stderr, TranslatedText("%s: cannot read the update history %s: %s\n", program.c_str(),
                                   name.c_str(), std::strerror(errno)));
    return ExitCodeOf(Ending::kNotPrepared);
  }
  const HistoryRead read = ReadHistory(text.str());
  for (const HistoryRecord& record : read.records) {
    PrintTo(stdout, json ? HistoryLine(record) + "\n" : HumanLine(record));
  }
  if (read.damage) {
    const auto line = static_cast<unsigned long>(read.damage->line);
    const auto after = static_cast<unsigned long>(read.damage->linesAfter);
    PrintTo(
        stderr,
        after == 1
            ? TranslatedText("%s: the update history %s is damaged at line %lu: %s; %lu "
                             "line after it not read; the file is left as it is\n",
                             program.c_str(), name.c_str(), line, read.damage->why.c_str(), after)
            : TranslatedText("%s: the update history %s is damaged at line %lu: %s; %lu "
                             "lines after it not read; the file is left as it is\n",
                             program.c_str(), name.c_str(), line, read.damage->why.c_str(), after));
    return ExitCodeOf(Ending::kNotPrepared);
  }
  return ExitCodeOf(Ending::kListed);
}

}  // namespace quellmark
