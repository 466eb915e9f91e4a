// The update history's records: written and read back as they were, damage found where it is
// and nothing after it taken for a record, and a record that cannot be written said once in
// the trace without anything else failing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "base/trace.h"
#include "tests/support/front_end_doubles.h"
#include "tests/support/recording_trace.h"
#include "ui/history_recorder.h"
#include "ui/update_history.h"

namespace quellmark {

// A failed comparison shows the records as their lines.
void PrintTo(const HistoryRecord& record, std::ostream* os) { *os << HistoryLine(record); }

namespace {

// Every optional member that these tests later clear is filled in here, so a test can state its
// case as the few members it changes.
HistoryRecord FullRecord() {
  HistoryRecord r;
  r.time = "2026-12-18T10:21:15Z";
  // A Windows location path and a serial with a quote, a control byte, a byte that is not
  // UTF-8 and a character that is.
  r.unit = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
  r.serial =
      "a\"b\\c\x01\xff"
      "\xc3\xa9";
  r.versionBefore = "V308";
  r.versionAfter = "V309";
  r.ending = "updated";
  r.program = "quellmark";
  r.programVersion = "0.1.0";
  // A SHA-256 digest written in hex has 64 characters.
  r.bundleSha256 = std::string(64, 'a');
  return r;
}

TEST(UpdateHistory, RecordsReadBackAsWritten) {
  HistoryRecord failed = FullRecord();
  failed.unit = "";
  failed.serial = "";
  // Reset means absent, unlike the empty unit and serial above. The comparison after reading shows
  // that the two stay apart.
  failed.versionAfter.reset();
  failed.ending = "failed";
  failed.reason = "mcu-erase-error";
  failed.bundleSha256.reset();
  // One record ends in a bare line feed and the other in a carriage return and line feed; both
  // endings must be accepted and neither may end up in a member.
  const std::string text = HistoryLine(FullRecord()) + "\n" + HistoryLine(failed) + "\r\n";

  const HistoryRead read = ReadHistory(text);
  EXPECT_FALSE(read.damage);
  ASSERT_EQ(read.records.size(), 2U);
  HistoryRecord expected = FullRecord();
  // The byte 0xFF cannot occur in UTF-8, so it comes back as the three bytes EF BF BD. The rest of
  // the serial is unchanged, which makes this the only difference from the record written.
  expected.serial = "a\"b\\c\x01\xef\xbf\xbd\xc3\xa9";  // the stray byte read as U+FFFD
  EXPECT_EQ(read.records[0], expected);
  EXPECT_EQ(read.records[1], failed);
  // A line feed inside a line would split one record into two when read.
  EXPECT_EQ(HistoryLine(failed).find('\n'), std::string::npos);
}

TEST(UpdateHistory, ReadsUpToTheDamage) {
  const std::string good = HistoryLine(FullRecord()) + "\n";
  std::string noEnding = good;
  // The name is changed in place, quotes included (8 characters), so the line stays valid JSON and
  // only the member is missing.
  noEnding.replace(noEnding.find("\"ending\""), 8, "\"endingX\"");
  std::string nullUnit = good;
  // The 8 characters from the name to the opening quote are replaced, so unit becomes null and its
  // old value moves to a member named x. The object stays well formed and only the kind of value
  // is wrong.
  nullUnit.replace(nullUnit.find("\"unit\":\""), 8, "\"unit\":null,\"x\":\"");
  std::string schema2 = good;
  schema2.replace(schema2.find("\"schema\":1"), 10, "\"schema\":2");
  struct Row {
    const char* name;
    std::string text;
    std::size_t records;
    std::size_t damagedLine;  // 0: none
    const char* why;
    std::size_t linesAfter;
  };
  const std::vector<Row> rows = {
      {"empty", "", 0, 0, "", 0},
      {"blank lines skipped", "\n  \n" + good + "\n", 1, 0, "", 0},
      {"a write cut short", good + good + good.substr(0, 40), 2, 3, "no line end", 0},
      {"garbage between records", good + "{\"schema\":1,\"time\n" + good + good, 1, 2, "not closed",
       2},
      {"not JSON", "PelorixFW\n" + good, 0, 1, "must start with '{'", 1},
      {"a member missing", good + noEnding, 1, 2, "no \"ending\"", 0},
      {"a member of the wrong kind", nullUnit, 0, 1, "\"unit\" is null", 0},
      {"a schema this program does not know", good + schema2 + good, 1, 2, "schema 2", 1},
      {"a nested value", "{\"schema\":1,\"time\":{}}\n", 0, 1, "nested", 0},
      {"text after the object", good.substr(0, good.size() - 1) + " x\n", 0, 1, "text after", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const HistoryRead read = ReadHistory(row.text);
    EXPECT_EQ(read.records.size(), row.records);
    if (row.damagedLine == 0) {
      EXPECT_FALSE(read.damage);
      continue;
    }
    // ASSERT and not EXPECT, because the lines below dereference the damage.
    ASSERT_TRUE(read.damage);
    EXPECT_EQ(read.damage->line, row.damagedLine);
    EXPECT_NE(read.damage->why.find(row.why), std::string::npos) << read.damage->why;
    EXPECT_EQ(read.damage->linesAfter, row.linesAfter);
  }
}

TEST(FlatJsonObject, ReadsWhatTheProgramsWrite) {
  struct Row {
    const char* text;
    const char* member;
    const char* value;  // nullptr: null, or (with `why`) refused
    const char* why;
  };
  // Values come back as text: a number keeps its spelling, true becomes "true", and null is a
  // member without a value. In the first row the pair d83d de00 joins to U+1F600, the bytes F0 9F
  // 98 80. The refused rows each expect their own reason, so a refusal for another cause fails.
  const std::vector<Row> rows = {
      {R"({"a":"\u00e9\ud83d\ude00\/\n"})", "a", "\xc3\xa9\xf0\x9f\x98\x80/\n", nullptr},
      {R"( { "a" : -12.5e+3 } )", "a", "-12.5e+3", nullptr},
      {R"({"a":true})", "a", "true", nullptr},
      {R"({"a":null})", "a", nullptr, nullptr},
      {R"({"a":1,"a":2})", "a", nullptr, "named twice"},
      {R"({"a":"\ude00"})", "a", nullptr, "lone low surrogate"},
      {R"({"a":"\ud83d"})", "a", nullptr, "without its low half"},
      {R"({"a":"\q"})", "a", nullptr, "unknown escape"},
      {R"({"a":[1]})", "a", nullptr, "nested"},
      {R"({"a":1,})", "a", nullptr, "a string expected"},
      {R"({"a":01x})", "a", nullptr, "',' or '}'"},
      {R"({"a":"b)", "a", nullptr, "not closed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string why;
    const auto object = ParseFlatJsonObject(row.text, why);
    if (row.why != nullptr) {
      EXPECT_FALSE(object);
      EXPECT_NE(why.find(row.why), std::string::npos) << why;
      continue;
    }
    ASSERT_TRUE(object) << why;
    const auto found = object->find(row.member);
    // A null member must still be in the map: having no value differs from not being named.
    ASSERT_NE(found, object->end());
    EXPECT_EQ(found->second.has_value(), row.value != nullptr);
    if (row.value != nullptr) {
      EXPECT_EQ(*found->second, row.value);
    }
  }
}

// The dates sit on the leap year rules: 2000 is divisible by 400 and has a 29 February, while 2100
// is not, so the last second tested there is the end of its February.
TEST(UpdateHistory, UtcTimestamps) {
  EXPECT_EQ(UtcTimestamp(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcTimestamp(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(UtcTimestamp(1797558091), "2026-12-18T01:41:31Z");
  EXPECT_EQ(UtcTimestamp(4107542399), "2100-02-28T23:59:59Z");
}

TEST(HistoryRecorder, AppendsOneLineAndTracesAFailure) {
  test::RecordingTraceSink sink;
  // The sink is set for the whole test, so the successful appends are watched as well and must
  // leave no line in it.
  SetTraceSink(&sink);
  test::MemoryResultFile results;
  // A fixed clock makes the time predictable: 1797558091 must appear as 2026-12-18T01:41:31Z in
  // place of the record's own time.
  HistoryRecorder recorder(results, "quellmark", "0.1.0", [] { return 1797558091LL; });
  HistoryRecord record = FullRecord();
  record.time = "ignored";
  EXPECT_TRUE(recorder.Append(record));
  EXPECT_TRUE(recorder.Append(record));
  EXPECT_EQ(results.content, "") << "the result file is not the history";
  const HistoryRead read = ReadHistory(results.history);
  ASSERT_EQ(read.records.size(), 2U);
  EXPECT_EQ(read.records[0].time, "2026-12-18T01:41:31Z");
  EXPECT_TRUE(sink.lines.empty());

  test::MemoryResultFile full(true);
  HistoryRecorder failing(full, "quellmark", "0.1.0", [] { return 0LL; });
  EXPECT_FALSE(failing.Append(record));
  // Taken off before the ASSERT below, which returns on failure and would leave the trace pointing
  // at a local that is gone.
  SetTraceSink(nullptr);
  // Exactly one line for the failed append, and none from the two that succeeded.
  ASSERT_EQ(sink.lines.size(), 1U);
  EXPECT_NE(sink.lines[0].find("update history not written"), std::string::npos);
}

}  // namespace
}  // namespace quellmark
