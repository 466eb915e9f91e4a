// The recording's text: what the writer writes reads back as it was, and anything that is not a
// whole recording of this format is refused with one line that says where.
#include "hid/link_recording.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/trace.h"
#include "hid/link_recorder.h"

namespace quellmark {
namespace {

const std::string kSha(64, 'a');

// Only the first n characters of the buffer belong to the line, and they include its line end,
// since the callers join lines without adding one.
std::string Line(std::uint64_t ms, std::string_view unit, RecordedKind kind,
                 std::span<const std::uint8_t> bytes = {}, std::uint32_t code = 0,
                 std::string_view port = {}, std::string_view serial = {}) {
  std::array<char, kRecordingLineMax> out{};
  const std::size_t n = FormatRecordedEvent(ms, unit, kind, bytes, code, port, serial, out);
  return std::string(out.data(), n);
}

// The command goes into bytes 1 and 4, and OutgoingReport supplies the others. In the text a
// status request therefore begins with "0207", which the refusal cases search for.
IspReport Request(std::uint8_t command) {
  IspReport report = OutgoingReport();
  report[1] = command;
  report[4] = command;
  return report;
}

// A recording of every kind of event, two units, the second named with a space.
std::string GoodRecording() {
  RecordingHeader header{"quellmark 1.2.3", kSha, '2', "linux"};
  const IspReport request = Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
  IspReport reply = request;
  reply[2] = kSignature0;
  reply[3] = kSignature1;
  std::string text = FormatRecordingHeader(header);
  text += Line(0, "1-2", RecordedKind::kOut, request);
  // Records only the first five bytes of the reply, to cover a report shorter than the full 64.
  text += Line(3, "1-2", RecordedKind::kIn, std::span<const std::uint8_t>(reply).first(5));
  text += Line(3, "1-2", RecordedKind::kRemoval, {}, 0, "1-2", "");
  text += Line(1500, "1-2", RecordedKind::kArrival);
  // A space separates the fields of a line, so the name is written with an underscore and reads
  // back as "unit_two".
  text += Line(1510, "unit two", RecordedKind::kWriteFailed, {}, 0x1f);
  text += Line(1520, "unit two", RecordedKind::kReadFailed, {}, 0x48f);
  // The end line carries the number of events, which is how a lost line is noticed.
  text += FormatRecordingEnd(6);
  return text;
}

TEST(LinkRecording, ReadsBackWhatWasWritten) {
  std::string error;
  const std::optional<Recording> recording = ParseRecording(GoodRecording(), error);
  ASSERT_TRUE(recording) << error;
  EXPECT_EQ(recording->header.program, "quellmark 1.2.3");
  EXPECT_EQ(recording->header.bundleSha256, kSha);
  EXPECT_EQ(recording->header.plan, '2');
  EXPECT_EQ(recording->header.system, "linux");
  EXPECT_EQ(recording->units, (std::vector<std::string>{"1-2", "unit_two"}));
  ASSERT_EQ(recording->events.size(), 6U);
  const RecordedEvent& out = recording->events[0];
  EXPECT_EQ(out.kind, RecordedKind::kOut);
  EXPECT_EQ(out.report, Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));
  EXPECT_EQ(out.count, 64);
  const RecordedEvent& in = recording->events[1];
  EXPECT_EQ(in.kind, RecordedKind::kIn);
  EXPECT_EQ(in.ms, 3U);
  EXPECT_EQ(in.count, 5);  // a short report keeps its length
  EXPECT_EQ(in.report[2], kSignature0);
  // Byte 5 lies beyond the five recorded bytes and reads back as zero.
  EXPECT_EQ(in.report[5], 0);
  EXPECT_EQ(recording->events[2].portPath, "1-2");
  EXPECT_EQ(recording->events[2].serial, "");
  EXPECT_EQ(recording->events[3].kind, RecordedKind::kArrival);
  // An index into units, which lists the names in order of first appearance: "1-2" is 0 and
  // "unit_two" is 1.
  EXPECT_EQ(recording->events[4].unit, 1U);
  EXPECT_EQ(recording->events[4].code, 0x1FU);
  EXPECT_EQ(recording->events[5].kind, RecordedKind::kReadFailed);
  EXPECT_EQ(recording->events[5].code, 0x48FU);
  // A mailer's line ends change nothing.
  std::string crlf;
  for (char c : GoodRecording()) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  EXPECT_TRUE(ParseRecording(crlf, error)) << error;
}

// Changes the first occurrence only. If the text sought is absent, the test fails here, so a case
// cannot pass on an unchanged recording unnoticed.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string WithoutLine(const std::string& text, std::size_t index) {
  std::istringstream in(text);
  std::string out;
  std::string line;
  for (std::size_t i = 0; std::getline(in, line); ++i) {
    if (i != index) {
      out += line + "\n";
    }
  }
  return out;
}

TEST(LinkRecording, RefusesWhatIsNotAWholeRecordingWithOneLine) {
  const std::string good = GoodRecording();
  // The first two events, the request and its answer, the other way round.
  const std::size_t out = good.find("\n0 ") + 1;
  const std::size_t in = good.find('\n', out) + 1;
  const std::size_t after = good.find('\n', in) + 1;
  const std::string swapped = good.substr(0, out) + good.substr(in, after - in) +
                              good.substr(out, in - out) + good.substr(after);
  const struct {
    const char* name;
    std::string text;
    // A part of the expected message, found anywhere in it.
    std::string error;
  } kCases[] = {
      {"empty", "", "not a recording"},
      {"foreign", "#!/bin/sh\necho hello\n", "line 1: not a recording"},
      {"another version", Replace(good, "quellmark-recording 1", "quellmark-recording 2"),
       "line 1: format version 2 is not one this program reads (it reads 1)"},
      {"header out of order", Replace(good, "program ", "programme "),
       "line 2: the header's \"program\" line is missing"},
      {"not a SHA-256", Replace(good, kSha, "abc"), "line 3: the bundle's SHA-256"},
      {"cut in the header", good.substr(0, good.find("plan")), "cut short: the \"plan\" line"},
      {"cut in the events", good.substr(0, good.find("end ")), "cut short: it has no \"end\" line"},
      {"a line lost", WithoutLine(good, 7), "it says 6 events and holds 5"},
      {"reordered", Replace(good, "1510 ", "1400 "), "line 10: the time goes back"},
      {"two lines swapped", swapped, "line 7: the time goes back (0 ms after 3 ms)"},
      {"unknown event", Replace(good, "write-failed", "exploded"), "line 10: unknown event"},
      {"short out report", Replace(good, "0 1-2 out 0207", "0 1-2 out 07"),
       "line 6: the out event's fields do not parse"},
      {"odd hex", Replace(good, "in 0207fe", "in 0207f"), "the in event's fields do not parse"},
      {"code not hex", Replace(good, "write-failed 1f", "write-failed 1g"),
       "the write-failed event's fields"},
      {"time not a number", Replace(good, "1500 ", "15x0 "), "the event's time is not a number"},
      {"after the end", good + "0 - out 00\n", "something follows the \"end\" line"},
      {"a line too long", Replace(good, "system linux", "system " + std::string(600, 'x')),
       "line 5: the header's \"system\" line"},
  };
  for (const auto& c : kCases) {
    std::string error;
    EXPECT_FALSE(ParseRecording(c.text, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
  }
}

class TraceLines final : public TraceSink {
 public:
  void TraceLine(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

// Binary mode keeps the bytes as they were written, line ends included.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file the recorder writes is a recording, block boundaries and all; one that refuses its
// writes loses the recording with one line of the support trail, and the recorder goes on
// taking events without a word.
TEST(LinkRecorder, WritesAWholeRecordingOrLosesItWithOneTraceLine) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::filesystem::path path = dir / "quellmark-recorder-test.txt";
  // The recorder's clock, moved by hand. It starts at 1000 so that times counted from the
  // recorder's start differ from the raw clock values.
  std::chrono::milliseconds now{1000};
  const IspReport request = Request(USBUID_ISP_EFM8_CMD_ERASE);
  // Past two blocks of the recorder's buffer.
  const std::size_t events = 2 * LinkRecorder::kBlockSize / 140 + 7;
  {
    LinkRecorder recorder(std::fopen(path.string().c_str(), "wb"), "test", {"q", kSha, '1', "s"},
                          [&now] { return now; });
    for (std::size_t i = 0; i < events; ++i) {
      // Steps of 0, 1 and 2 ms: the first event falls at 0, and every third one repeats the time
      // of its predecessor, which the parser must accept.
      now += std::chrono::milliseconds(i % 3);
      recorder.Record("-", i % 2 == 0 ? RecordedKind::kOut : RecordedKind::kIn, request);
    }
    EXPECT_TRUE(recorder.Close());
  }
  std::string error;
  const std::optional<Recording> recording = ParseRecording(ReadAll(path), error);
  ASSERT_TRUE(recording) << error;
  ASSERT_EQ(recording->events.size(), events);
  EXPECT_EQ(recording->events.front().ms, 0U);
  // The last event's time is the total the clock has advanced since the recorder was made.
  EXPECT_EQ(recording->events.back().ms, static_cast<std::uint64_t>((now.count() - 1000)));
  EXPECT_EQ(recording->events.back().report, request);

  // A stream that takes no write, as a full disk or a folder gone read-only.
  TraceLines trace;
  const ScopedTraceSink installed(trace);
  {
    // The file exists from the first half of the test, and a stream opened for reading only makes
    // each write fail.
    LinkRecorder refused(std::fopen(path.string().c_str(), "rb"), "flight.txt",
                         {"q", kSha, '1', "s"}, [&now] { return now; });
    for (std::size_t i = 0; i < events; ++i) {
      // Enough events to fill the buffer more than once, so writes already fail during the loop
      // and not just at Close.
      refused.Record("-", RecordedKind::kOut, request);
    }
    EXPECT_FALSE(refused.Close());
    EXPECT_TRUE(refused.failed());
  }
  // Exactly one line, although several blocks were refused.
  ASSERT_EQ(trace.lines.size(), 1U);
  EXPECT_NE(trace.lines[0].find("the recording flight.txt is lost"), std::string::npos)
      << trace.lines[0];
  // No file to begin with: nothing is recorded and nothing said.
  LinkRecorder none(nullptr, "none", {}, [&now] { return now; });
  none.Record("-", RecordedKind::kOut, request);
  EXPECT_TRUE(none.failed());
  // The sink is still installed, so an unchanged count shows that a recorder without a file
  // reports nothing.
  EXPECT_EQ(trace.lines.size(), 1U);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace quellmark
