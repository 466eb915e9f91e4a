// What a replayed update's log shows: each text once the recording has borne it out, in the
// order logged, nothing the recording did not bear out once a request diverged, and the line
// that says where, in English beside texts worded by the log below.
#include "ui/replay_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellmark {
namespace {

// Shows what it is given; a message as "[worded] " and its English, so that a test sees that a
// message reached the log below as a message, for it to word.
class ShownLog final : public MessageLog {
 public:
  void AppendLog(std::string text, std::uint32_t /*colour*/) override { shown.push_back(text); }
  void AppendMessage(const LogMessage& message, std::uint32_t /*colour*/) override {
    shown.push_back("[worded] " + message.English());
  }
  std::vector<std::string> shown;
};

// A step: 'h' Hold, 'b' BorneOut, 'e' EndHold, 'd' Diverged; 't' logs text "tN" and 'm' a
// message "mN", N counting the texts logged so far.
struct Row {
  const char* name;
  const char* steps;
  std::vector<std::string> shown;
};

TEST(ReplayLog, ShowsWhatTheRecordingBoreOutAndSaysWhereItDiverged) {
  const std::string line = "request 7 differs from the recording at byte 20: expected 00, sent ee";
  const std::string said = "replay: " + line + "\r\n";
  const std::vector<Row> rows = {
      {"not held: shown at once", "tmt", {"t0", "[worded] m1", "t2"}},
      {"held until borne out, in order", "htmbtbe", {"t0", "[worded] m1", "t2"}},
      {"the end of the update shows what waits", "htme", {"t0", "[worded] m1"}},
      {"shown at once after the end", "htet", {"t0", "t1"}},
      {"the success before a diverging last request is left out",
       "htbmd",
       {"t0",
        "replay: what the log said after the last request that matched is left out (1 of its "
        "texts)\r\n",
        said}},
      {"a divergence with nothing waiting says where alone", "htbdt", {"t0", said, "t1"}},
      {"a divergence outside an update", "tdt", {"t0", said, "t1"}},
      {"after a divergence texts show at once and the end shows nothing more",
       "htdtme",
       {"replay: what the log said after the last request that matched is left out (1 of its "
        "texts)\r\n",
        said, "t1", "[worded] m2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ShownLog shown;
    ReplayLog log(shown);
    int logged = 0;
    for (const char* step = row.steps; *step != '\0'; ++step) {
      const std::string n = std::to_string(logged);
      switch (*step) {
        case 'h':
          log.Hold();
          break;
        case 'b':
          log.BorneOut();
          break;
        case 'e':
          log.EndHold();
          break;
        case 'd':
          log.Diverged(line);
          break;
        case 't':
          log.AppendLog("t" + n, kLogBlack);
          ++logged;
          break;
        case 'm':
          log.AppendMessage(LogMessage::Verbatim("m" + n), kLogBlack);
          ++logged;
          break;
        default:
          FAIL() << "no step " << *step;
      }
    }
    EXPECT_EQ(shown.shown, row.shown);
    EXPECT_EQ(log.diverged(), std::string(row.steps).find('d') != std::string::npos);
  }
}

}  // namespace
}  // namespace quellmark
