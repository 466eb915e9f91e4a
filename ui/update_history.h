#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmark {

// The update history: one record per update a program ran (the dialog, the console program,
// each unit of --all), appended to a file beside the result file, for support and fleet tools.
// Each record is one line of JSON, {"schema":1,...}; a reader refuses a schema it does not know.
// The file is only ever appended to: nothing rewrites it, so a damaged part stays for a person
// to look at.
inline constexpr const char* kHistoryFileName = "PelorixHistory.jsonl";

struct HistoryRecord {
  std::string time;    // UTC, "2026-12-18T10:21:15Z"
  std::string unit;    // the unit's name (its port, else its serial); empty for a lone adapter
  std::string serial;  // as the adapter reports it; empty when it reports none
  std::optional<std::string> versionBefore;  // "V308"; none when never read
  std::optional<std::string> versionAfter;   // what it runs now, when known
  std::string ending;                        // EndingWord (ui/ending_words.h) or "interrupted"
  std::optional<std::string> reason;         // ReasonWord, when the ending has one
  std::string program;                       // "quellmark", "Quellmark.exe", ...
  std::string programVersion;                // "0.1.0"
  std::optional<std::string> bundleSha256;   // of the carried bundle, when it has the record

  friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

// The record as its line, without the line end.
std::string HistoryLine(const HistoryRecord& record);

// Where reading stopped before the end of the file.
struct HistoryDamage {
  std::size_t line = 0;        // 1-based number of the first line that is not a record
  std::string why;             // what is wrong with it
  std::size_t linesAfter = 0;  // lines after it, not read
};

struct HistoryRead {
  std::vector<HistoryRecord> records;  // every record before the damage, in file order
  std::optional<HistoryDamage> damage;
};

// Reads a history's text up to its first line that is not a whole schema-1 record: malformed
// JSON, a member missing or of the wrong kind, another schema, or a last line without its line
// end (a write cut short). Empty lines are skipped.
HistoryRead ReadHistory(std::string_view text);

// "2026-12-18T10:21:15Z" for a count of seconds since 1970-01-01 UTC.
std::string UtcTimestamp(long long secondsSinceEpoch);

}  // namespace quellmark
