/*
 * Writes update records as single JSON lines and reads them back. HistoryLine and RecordFromLine
 * must agree on the member names and on which members may be null, so a change to one needs the
 * same change in the other. ReadHistory cuts the text into lines, hands the complete ones to
 * RecordFromLine and stops at the first that fails, keeping the records before it.
 */
#include "ui/update_history.h"

#include <chrono>

#include "base/json_text.h"
#include "base/text_format.h"

namespace quellmark {
namespace {

// Absent becomes null and an empty string stays "", so the two remain distinct when read back.
std::string OptionalString(const std::optional<std::string>& value) {
  return value ? JsonString(*value) : std::string("null");
}

// A member that must be there as a string (or, with `nullable`, as null).
bool TakeString(const FlatJsonObject& object, const char* name, bool nullable,
                std::optional<std::string>& out, std::string& why) {
  const auto found = object.find(name);
  // A missing member fails even when nullable: HistoryLine writes null for an absent value, so the
  // name itself is still expected.
  if (found == object.end()) {
    why = FormatText("no \"%s\"", name);
    return false;
  }
  if (!found->second && !nullable) {
    why = FormatText("\"%s\" is null", name);
    return false;
  }
  out = found->second;
  return true;
}

std::optional<HistoryRecord> RecordFromLine(std::string_view line, std::string& why) {
  const std::optional<FlatJsonObject> object = ParseFlatJsonObject(line, why);
  if (!object) {
    return std::nullopt;
  }
  const auto schema = object->find("schema");
  if (schema == object->end() || !schema->second) {
    why = "no \"schema\"";
    return std::nullopt;
  }
  // The value is compared as text, so a number written differently, such as 1.0, does not pass as
  // schema 1 unless the parser gives exactly "1".
  if (*schema->second != "1") {
    why = "schema " + *schema->second + ", which this program does not know";
    return std::nullopt;
  }
  HistoryRecord record;
  std::optional<std::string> time, unit, serial, ending, program, programVersion;
  // The chain stops at the first member that fails, which leaves why describing that one.
  const bool whole = TakeString(*object, "time", false, time, why) &&
                     TakeString(*object, "unit", false, unit, why) &&
                     TakeString(*object, "serial", false, serial, why) &&
                     TakeString(*object, "versionBefore", true, record.versionBefore, why) &&
                     TakeString(*object, "versionAfter", true, record.versionAfter, why) &&
                     TakeString(*object, "ending", false, ending, why) &&
                     TakeString(*object, "reason", true, record.reason, why) &&
                     TakeString(*object, "program", false, program, why) &&
                     TakeString(*object, "programVersion", false, programVersion, why) &&
                     TakeString(*object, "bundleSha256", true, record.bundleSha256, why);
  if (!whole) {
    return std::nullopt;
  }
  // These were read with nullable false, so a whole record has a value in each of them; the
  // nullable members went straight into the record.
  record.time = *time;
  record.unit = *unit;
  record.serial = *serial;
  record.ending = *ending;
  record.program = *program;
  record.programVersion = *programVersion;
  return record;
}

}  // namespace

std::string HistoryLine(const HistoryRecord& r) {
  return "{\"schema\":1,\"time\":" + JsonString(r.time) + ",\"unit\":" + JsonString(r.unit) +
         ",\"serial\":" + JsonString(r.serial) +
         ",\"versionBefore\":" + OptionalString(r.versionBefore) +
         ",\"versionAfter\":" + OptionalString(r.versionAfter) +
         ",\"ending\":" + JsonString(r.ending) + ",\"reason\":" + OptionalString(r.reason) +
         ",\"program\":" + JsonString(r.program) +
         ",\"programVersion\":" + JsonString(r.programVersion) +
         ",\"bundleSha256\":" + OptionalString(r.bundleSha256) + "}";
}

HistoryRead ReadHistory(std::string_view text) {
  HistoryRead read;
  std::size_t lineNumber = 0;
  std::size_t at = 0;
  // A text that ends in a line end leaves at equal to the size, so no empty last line is seen.
  while (at < text.size()) {
    ++lineNumber;
    const std::size_t end = text.find('\n', at);
    const bool cut = end == std::string_view::npos;
    std::string_view line = text.substr(at, cut ? std::string_view::npos : end - at);
    at = cut ? text.size() : end + 1;
    // Accepts CRLF line ends as well.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // Blank lines still count in lineNumber, so a reported number matches the file. Spaces or tabs
    // after the last line end are not skipped: they count as a cut line.
    if (line.find_first_not_of(" \t") == std::string_view::npos && !cut) {
      continue;
    }
    std::string why;
    std::optional<HistoryRecord> record;
    // A cut line is refused without being parsed, even if its JSON happens to be complete.
    if (cut) {
      why = "the last line has no line end (a write cut short)";
    } else {
      record = RecordFromLine(line, why);
    }
    if (!record) {
      HistoryDamage damage{lineNumber, why, 0};
      // at already stands past the damaged line. Each pass counts one line, blank ones and an
      // unended last one included: "bad\na\n\nb" gives linesAfter 3.
      for (std::size_t rest = at; rest < text.size(); ++damage.linesAfter) {
        const std::size_t next = text.find('\n', rest);
        rest = next == std::string_view::npos ? text.size() : next + 1;
      }
      read.damage = std::move(damage);
      return read;
    }
    read.records.push_back(std::move(*record));
  }
  return read;
}

std::string UtcTimestamp(long long secondsSinceEpoch) {
  using namespace std::chrono;
  const sys_seconds when{seconds{secondsSinceEpoch}};
  // floor rounds towards the past, which keeps the time of day from going negative before 1970: -1
  // gives 1969-12-31T23:59:59Z.
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss clock{when - day};
  return FormatText("%04d-%02u-%02uT%02d:%02d:%02dZ", int{date.year()}, unsigned{date.month()},
                    unsigned{date.day()}, static_cast<int>(clock.hours().count()),
                    static_cast<int>(clock.minutes().count()),
                    static_cast<int>(clock.seconds().count()));
}

}  // namespace quellmark
