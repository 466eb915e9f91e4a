// The --log-file trail: the message log verbatim, time-stamped trace lines each on a line of
// its own, one header per run appended to earlier runs, and a failing file said once.
#include "app/cli/log_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quellmark_version.h"

namespace quellmark {
namespace {

// A regular expression, not a text: it matches a stamp such as "[12:34:56.789] " with its closing
// space, and is joined into larger patterns below.
const std::string kStamp = R"(\[\d\d:\d\d:\d\d\.\d{3}\] )";

// Takes the place of the file. Output() hands out a function that holds this object's address, so
// the object is declared before the LogFile that uses it and is destroyed after it. The tests read
// text after Flush(), when the writing is done.
struct MemoryOutput {
  std::string text;
  int writes = 0;
  int failFrom = -1;  // the write (counted from 0) from which on every write fails
  LogFile::Output Output() {
    return [this](std::string_view part, std::string& whyNot) {
      // The count moves only when failFrom is set, because && stops at the first false. With
      // failFrom 1, the first call compares 0 and passes, the second compares 1 and fails, leaving
      // writes at 2.
      if (failFrom >= 0 && writes++ >= failFrom) {
        whyNot = "No space left on device";
        return false;
      }
      text += part;
      return true;
    };
  }
};

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps "\r\n" as it stands on Windows too; a file that cannot be opened reads as an
  // empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class LogFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quellmark-log-file-test-" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that was killed before TearDown may have left under the same name.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST(LogFile, KeepsTheLogVerbatimAndPutsEachTraceLineOnItsOwnLine) {
  struct Row {
    const char* name;
    std::vector<std::pair<char, std::string>> steps;  // 'L' log text, 'T' trace line
    std::string expected;                             // a regular expression
  };
  // A trace line must not join an open log line: after "FINISH" a "\n" goes in before the stamp.
  // The log's own "\r\n" still follows unaltered, so the file then shows an otherwise empty line.
  const std::vector<Row> rows = {
      {"between whole lines",
       {{'L', "Updating...\r\n"}, {'T', "state 0 -> 8"}, {'L', "done\r\n"}},
       "Updating...\r\n" + kStamp + "state 0 -> 8\ndone\r\n"},
      {"into a line the log left open",
       {{'L', "File 2/2 End, ISP Chip 2 FINISH"},
        {'T', "send request JUMP_ISP"},
        {'L', "\r\nok\r\n"}},
       "File 2/2 End, ISP Chip 2 FINISH\n" + kStamp + "send request JUMP_ISP\n\r\nok\r\n"},
      {"several in a row, and a text with a stamp-like start",
       {{'T', "a"}, {'T', "b"}, {'L', "[not a stamp] x\r\n"}},
       kStamp + "a\n" + kStamp + "b\n\\[not a stamp\\] x\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryOutput out;
    LogFile file("trail.txt", out.Output(), true);
    for (const auto& [kind, text] : row.steps) {
      if (kind == 'L') {
        file.AppendLogText(text);
      } else {
        file.TraceLine(text);
      }
    }
    file.Flush();
    EXPECT_TRUE(std::regex_match(out.text, std::regex(row.expected))) << out.text;
  }
}

TEST(LogFile, AFailingFileIsSaidOnceAndLeftAlone) {
  MemoryOutput out;
  out.failFrom = 1;
  LogFile file("/mnt/usb/trail.txt", out.Output(), true);
  std::vector<std::string> said;
  file.SetFailureHandler([&said](const std::string& line) { said.push_back(line); });
  file.AppendLogText("Updating...\r\n");
  file.TraceLine("send slice 1: 59 bytes, 59 of 34006");
  file.AppendLogText("more\r\n");
  file.TraceLine("send slice 2: 59 bytes, 118 of 34006");
  file.Flush();
  ASSERT_EQ(said.size(), 1U);
  EXPECT_NE(said[0].find("/mnt/usb/trail.txt"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << said[0];
  EXPECT_EQ(out.text, "Updating...\r\n");
  // One write that worked and one that failed; the two calls after them must not reach the output.
  EXPECT_EQ(out.writes, 2) << "the file was tried again after it had failed";
}

TEST(LogFile, LinesFromManyThreadsArriveWhole) {
  MemoryOutput out;
  LogFile file("trail.txt", out.Output(), true);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&file, t] {
      for (int i = 0; i < kLines; ++i) {
        if (t == 0) {
          file.AppendLogText("log line\r\n");
        } else {
          file.TraceLine("trace from thread " + std::to_string(t));
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  file.Flush();
  std::istringstream lines(out.text);
  // getline takes off the "\n" but leaves the "\r", so a log line keeps it and a trace line has
  // none.
  const std::regex wellFormed("log line\r|" + kStamp + "trace from thread [1-3]");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(std::regex_match(line, wellFormed)) << "line " << count << ": " << line;
  }
  // 4 threads of 200 lines make 800. Each text ends its own line, so no extra line break may be
  // put in between.
  EXPECT_EQ(count, kThreads * kLines);
}

// A file that stops taking text (a FIFO nobody reads, a paused terminal) must never hold the
// callers: they are the threads that drive the adapters.
TEST(LogFile, AFileThatTakesNothingNeverHoldsTheCallersAndTheTrailSaysWhatWasDropped) {
  std::mutex gate;
  std::unique_lock<std::mutex> held(gate);  // the file takes nothing while this is held
  std::string text;
  std::atomic<int> writes{0};
  LogFile::Output output = [&](std::string_view part, std::string& /*whyNot*/) {
    ++writes;
    const std::lock_guard<std::mutex> wait(gate);
    text += part;
    return true;
  };
  // A stamped line is 28 to 30 characters long, 15 of them the stamp, so 200 characters are about
  // seven lines, while the loop below makes 29890 characters in all.
  constexpr std::size_t kBound = 200;
  LogFile file("fifo", output, true, kBound);
  std::vector<std::string> said;
  file.SetFailureHandler([&said](const std::string& line) { said.push_back(line); });
  // Far more than the bound; had a call waited for the file, this would never return.
  for (int i = 0; i < 1000; ++i) {
    file.TraceLine("send slice " + std::to_string(i));
  }
  // Checked while the gate is still held, so the report cannot have waited for the file.
  ASSERT_EQ(said.size(), 1U) << "the first dropped line is said once, at once";
  EXPECT_NE(said[0].find("fifo"), std::string::npos) << said[0];
  // Must come before the flush, whose text cannot get through while the gate is held.
  held.unlock();  // the reader comes back
  file.Flush();
  // Sent after the flush has drained the queue, so there is room for it; the note of dropped lines
  // must stand directly before it.
  file.TraceLine("state 12 -> 13");
  file.Flush();
  EXPECT_TRUE(std::regex_search(
      text, std::regex(kStamp + R"(\d+ lines of this trail were dropped here[^\n]*\n)" + kStamp +
                       "state 12 -> 13\n$")))
      << text;
  EXPECT_NE(text.find("send slice 0\n"), std::string::npos) << "what fitted was written";
  EXPECT_EQ(text.find("send slice 999\n"), std::string::npos) << "more than the bound was kept";
  EXPECT_LT(text.size(), 3 * kBound);
}

TEST(LogFile, CloseLeavesAFileThatTakesNothingBehindAndSaysWhatWasLost) {
  // Shared: the writing thread, left behind, outlives this test's frame.
  const auto gate = std::make_shared<std::mutex>();
  std::unique_lock<std::mutex> held(*gate);
  LogFile::Output output = [gate](std::string_view /*part*/, std::string& /*whyNot*/) {
    const std::lock_guard<std::mutex> wait(*gate);
    return true;
  };
  std::vector<std::string> said;
  {
    // The inner block ends while the gate is held, so the destructor must return although the
    // writer is still stuck.
    LogFile file("fifo", output, true);
    file.SetFailureHandler([&said](const std::string& line) { said.push_back(line); });
    file.TraceLine("a");
    file.TraceLine("b");
    // Gives the writer 50 ms, which cannot be enough here as the gate stays locked; the wait must
    // end anyway.
    file.Close(std::chrono::milliseconds(50));
    file.TraceLine("after the close");  // dropped without a word
  }
  // Two lines were lost, yet there is one report, and the line sent after the close adds none.
  ASSERT_EQ(said.size(), 1U);
  EXPECT_NE(said[0].find("lost"), std::string::npos) << said[0];
  held.unlock();  // the writer, left behind in its write, finishes and ends on its own
}

TEST(LogFile, ControlCharactersCannotForgeATrailLine) {
  struct Row {
    const char* name;
    std::string text;
    std::string expected;
  };
  // The first text carries a whole made-up trail line after its "\n"; escaped, the break becomes a
  // backslash and an "n", and the rest stays inside the real line.
  const std::vector<Row> rows = {
      {"a line break", "pinned to 1-9\n[00:00:00.000] firmware update verified OK",
       "pinned to 1-9\\n[00:00:00.000] firmware update verified OK"},
      {"a carriage return and an escape", "a\rb\x1b[2Kc\x7f", "a\\rb\\x1b[2Kc\\x7f"},
      {"a tab", "x\ty", "x\\ty"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EscapeControls(row.text), row.expected);
    MemoryOutput out;
    LogFile file("trail.txt", out.Output(), true);
    file.TraceLine(row.text);
    file.Flush();
    EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), 1) << out.text;
  }
  // An argument with a line break is written in the shell's $'...' quoting, so the header too
  // stays on one line.
  const std::string header = LogFileHeader({"quellmark", "--device", "1-9\n[00:00:00.000] ok"}, 42);
  EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 1) << header;
  EXPECT_NE(header.find(", pid 42: quellmark --device $'1-9\\n[00:00:00.000] ok'\n"),
            std::string::npos)
      << header;
}

TEST(LogFile, CopiedLogShowsAndCopiesTheSameText) {
  struct Shown final : MessageLog {
    void AppendLog(std::string text, std::uint32_t /*colour*/) override { all += text; }
    std::string all;
  };
  MemoryOutput out;
  LogFile file("trail.txt", out.Output(), true);
  Shown shown;
  CopiedLog copied(shown, &file);
  copied.AppendLog("The Pelorix is connected.\r\n", kLogBlack);
  file.Flush();
  EXPECT_EQ(shown.all, "The Pelorix is connected.\r\n");
  EXPECT_EQ(out.text, shown.all);

  Shown alone;
  // Without a file to copy to, the text must still be shown.
  CopiedLog uncopied(alone, nullptr);
  uncopied.AppendLog("x\r\n", kLogBlack);
  EXPECT_EQ(alone.all, "x\r\n");
}

TEST_F(LogFileOnDisk, AppendsEachRunAfterTheEarlierTrail) {
  const std::filesystem::path path = dir_ / "trail.txt";
  {
    // The inner block closes the stream, so the unfinished line is in the file before
    // LogFile::Open runs.
    std::ofstream earlier(path, std::ios::binary);
    earlier << "an earlier run cut off mid-line";
  }
  std::string whyNot;
  bool opened = false;
  std::unique_ptr<LogFile> file = LogFile::Open(
      path.string(), {"quellmark", "--simulate", "--log-file", "my trail"}, whyNot, opened);
  ASSERT_NE(file, nullptr) << whyNot;
  file->AppendLogText("Updating...\r\n");
  file->TraceLine("state 0 -> 8");
  // Destroying the file writes out what is still queued; read before that, the trail could lack
  // its last lines.
  file.reset();
  // The pieces join into one pattern, with date, time and process number left open; the argument
  // that holds a space is expected in single quotes.
  const std::string header =
      "==== quellmark " QUELLMARK_VERSION_TEXT R"(, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC, pid \d+: )"
      "quellmark --simulate --log-file 'my trail'\n";
  EXPECT_TRUE(
      std::regex_match(ReadFile(path), std::regex("an earlier run cut off mid-line\n" + header +
                                                  "Updating...\r\n" + kStamp + "state 0 -> 8\n")))
      << ReadFile(path);
}

TEST_F(LogFileOnDisk, AFileThatCannotBeOpenedGivesTheSystemsReason) {
  struct Row {
    const char* name;
    std::filesystem::path path;
  };
  for (const Row& row : {Row{"a folder", dir_}, Row{"in a missing folder", dir_ / "no" / "f"}}) {
    SCOPED_TRACE(row.name);
    std::string whyNot;
    // Starts as true, so that the check for false proves Open set it.
    bool opened = true;
    EXPECT_EQ(LogFile::Open(row.path.string(), {"quellmark"}, whyNot, opened), nullptr);
    EXPECT_FALSE(whyNot.empty());
    EXPECT_FALSE(opened);
  }
  // Open must not create the missing parent folder on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));
}

}  // namespace
}  // namespace quellmark
