// Several units' logs on one stdout: each line whole and named, however the engine cuts its
// texts, and the log file given the same lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/log_file.h"
#include "app/cli/output_writer.h"
#include "app/cli/unit_bars.h"
#include "app/cli/unit_log.h"
#include "ui/translation.h"

namespace quellmark {
namespace {

class UnitLogs : public ::testing::Test {
 protected:
  std::string Stdout() {
    writer_.Flush();
    std::string bytes;
    std::rewind(out_);
    for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) {
      bytes += static_cast<char>(c);
    }
    return bytes;
  }

  std::FILE* out_ = std::tmpfile();
  std::FILE* err_ = std::tmpfile();
  OutputWriter writer_{"quellmark", fileno(out_), fileno(err_)};
  UnitBars bars_{false, writer_};
  std::string trail_;
  LogFile file_{"trail",
                [this](std::string_view text, std::string&) {
                  trail_.append(text);
                  return true;
                },
                true};
};

TEST_F(UnitLogs, LinesStayWholeAndNamedWhileUnitsInterleave) {
  UnitLog one("1-1", bars_, writer_, &file_, true);
  UnitLog two("1-2", bars_, writer_, &file_, true);
  // A model name runs on into the next text; two lines can come in one text.
  one.AppendLog("Device PID: 0X3305 : \r\n", 0);
  one.AppendLog("Pelorix", 0);
  two.AppendLog("\r\nThe Pelorix is connected.\r\n", 0);
  one.AppendLog(" 2\r\nFile version: V309\r\n", 0);
  two.AppendLog("Updating...", 0);
  two.Flush();
  two.Flush();  // nothing is left to end
  const std::string want =
      "1-1: Device PID: 0X3305 : \r\n"
      "1-2:\r\n1-2: The Pelorix is connected.\r\n"
      "1-1: Pelorix 2\r\n1-1: File version: V309\r\n"
      "1-2: Updating...\r\n";
  file_.Flush();
  EXPECT_EQ(Stdout(), want);
  EXPECT_EQ(trail_, want);
}

TEST_F(UnitLogs, HiddenLogReachesTheFileOnly) {
  UnitLog one("1-1", bars_, writer_, &file_, false);
  one.AppendLog("The firmware update was successful.\r\n", 0);
  file_.Flush();
  EXPECT_EQ(Stdout(), "");
  EXPECT_EQ(trail_, "1-1: The firmware update was successful.\r\n");
}

// The engine's messages worded for stdout, the trail kept in English, each stream's open line
// carried on by its own next text.
TEST_F(UnitLogs, StdoutGetsTheProgramsLanguageAndTheTrailTheEnglish) {
  SetProgramLanguage(Language::kGerman);
  UnitLog one("1-1", bars_, writer_, &file_, true);
  one.AppendMessage(LogMessage::Words("\r\nThe Pelorix is connected.\r\n"), 0);
  one.AppendMessage(LogMessageOf("File 2/2 End, ISP Chip 2 FINISH"), 0);
  one.AppendMessage(LogMessageOf("File version: %c%x%x%x\r\n", 'V', 3u, 0u, 9u), 0);
  SetProgramLanguage(Language::kEnglish);
  file_.Flush();
  EXPECT_EQ(Stdout(),
            "1-1:\r\n1-1: Der Pelorix ist angeschlossen.\r\n"
            "1-1: Datei 2/2 Ende, ISP Chip 2 FERTIGDateiversion: V309\r\n");
  EXPECT_EQ(trail_,
            "1-1:\r\n1-1: The Pelorix is connected.\r\n"
            "1-1: File 2/2 End, ISP Chip 2 FINISHFile version: V309\r\n");
}

}  // namespace
}  // namespace quellmark
