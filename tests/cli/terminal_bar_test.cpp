// The bar as a terminal shows it: whatever way this system's console erases, a shorter frame
// leaves nothing of a longer one, and the bar's line is blank once it is hidden.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/cli/console_platform.h"
#include "app/cli/output_writer.h"
#include "app/cli/terminal.h"

namespace quellmark {
namespace {

// One line of a terminal: "\r" goes to its start, "ESC[K" erases to its end, other bytes are
// written over what is there.
std::string Shown(const std::string& bytes) {
  std::string line;
  std::size_t column = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      column = 0;
    } else if (bytes.compare(i, 3, "\033[K") == 0) {
      line.resize(column);
      i += 2;
    } else {
      if (column >= line.size()) {
        line.resize(column + 1, ' ');
      }
      line[column++] = bytes[i];
    }
  }
  return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(FitToColumns, CutsBetweenCharactersCountingWideOnesTwice) {
  const struct {
    const char* name;
    std::string text;
    std::size_t columns;
    std::string fitted;
  } cases[] = {
      {"AsciiCut", "[####] 50% chip 1", 10, "[####] 50%"},
      {"FitsWhole", "chip 1", 79, "chip 1"},
      {"UmlautIsOneColumn", "Gr\u00f6\u00dfe", 3, "Gr\u00f6"},
      {"WideCharsTakeTwo", "\u30c1\u30c3\u30d7 1", 4, "\u30c1\u30c3"},
      {"WideCharThatWouldOverhangIsLeftOut", "ab\u82af\u7247", 3, "ab"},
      {"FullWidthComma", "1\uff0c2", 3, "1\uff0c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitToColumns(c.text, c.columns), c.fitted);
  }
}

class BarOnATerminal : public ::testing::Test {
 protected:
  // What the bar has written to stderr so far.
  std::string Written() {
    writer_.Flush();
    std::string bytes;
    std::rewind(file_);
    for (int c = std::fgetc(file_); c != EOF; c = std::fgetc(file_)) {
      bytes += static_cast<char>(c);
    }
    return bytes;
  }

  std::FILE* file_ = std::tmpfile();
  OutputWriter writer_{"quellmark", fileno(file_), fileno(file_)};
  TerminalProgressView bar_{true, writer_};
};

TEST_F(BarOnATerminal, AShorterFrameAndTheHiddenBarLeaveNothingBehind) {
  ASSERT_NE(file_, nullptr);
  bar_.SetTransferSource([] { return TransferFacts{UpdateState::kMcuImage, 34006, 34006}; });
  bar_.SetBarPosition(0);
  const std::string longer = Shown(Written());
  ASSERT_NE(longer.find("microcontroller image"), std::string::npos) << longer;
  bar_.SetTransferSource({});
  bar_.SetBarPosition(100);
  EXPECT_EQ(Shown(Written()), "[################] 100%") << "after: " << longer;
  bar_.HideBar();
  EXPECT_EQ(Shown(Written()), "");
  if (!TerminalErasesWithEscape()) {
    EXPECT_EQ(Written().find('\033'), std::string::npos) << "an escape on a console without them";
  }
}

}  // namespace
}  // namespace quellmark
