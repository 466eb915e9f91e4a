// The progress display's rule (mirror first, bar after), the poster's drop before the main
// window is set, and the release of every record exactly once, through the display and the
// event loop.
#include "ui/progress.h"

#include "base/event_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quellmark {
namespace {

// Counts its own releases, so that a leak shows as 0 and a double release as 2.
struct CountedRecord final : ProgressRecord {
  // The counter is taken by reference and raised in the destructor, so it has to outlive the
  // record. The tests declare it before whatever may end up owning the record.
  CountedRecord(std::string recordText, std::uint16_t recordPercent, int& released)
      : ProgressRecord(std::move(recordText), recordPercent), released_(released) {}
  // A copy would run the destructor once more and count a second release for a record that was
  // handed over once.
  CountedRecord(const CountedRecord&) = delete;
  CountedRecord& operator=(const CountedRecord&) = delete;
  ~CountedRecord() override { ++released_; }
  int& released_;
};

// The bar, and the dialog's hidden mirror when added to the display.
class RecordingView final : public ProgressView, public ProgressMirror {
 public:
  void SetBarPosition(int percent) override { bar.push_back(percent); }
  void SetMirrorText(const std::string& text) override { mirror.push_back(text); }
  // Counted rather than logged: the display is expected to ask for one redraw per mirror text, so
  // a number is enough to compare.
  void InvalidateDialog() override { ++invalidations; }

  std::vector<int> bar;
  std::vector<std::string> mirror;
  int invalidations = 0;
};

struct Step {
  std::optional<std::string> text;  // nothing: a null record
  std::uint16_t percent = 0;
};

// One run of records and what must be seen after it. The bar positions and line count are the same
// with and without a mirror; mirrorShown then serves as the text the display must still keep for
// itself.
struct DisplayCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<int> bar;
  std::vector<std::string> mirrorShown;  // each text the mirror was given, in order
  // Stays at 1 once two texts are in, as "a\r\nb" has a single line break. In the row that begins
  // with an empty text, three texts reach the mirror and the count still ends at 1.
  std::uint16_t lineCount;
};

// In the first row "Wait..." and "     0" go to the mirror and their percent 0 never reaches the
// bar; the next three records move the bar to 5, 10 and 15 and leave the text alone. In the null
// row the percent 9 belongs to no record, so it must not turn up anywhere.
const std::vector<DisplayCase>& DisplayCases() {
  static const std::vector<DisplayCase> cases = {
      {"FirstTwoFillTheMirrorThirdOnMoveTheBar",
       {{"Wait...", 0}, {"     0", 0}, {"    59", 5}, {"   118", 10}, {"   177", 15}},
       {5, 10, 15},
       {"Wait...", "Wait...\r\n     0"},
       1},
      {"SecondUpdateInTheSameRunOnlyMovesTheBar",
       {{"Wait...", 0},
        {"     0", 0},
        {"  4000", 50},
        {"  8192", 100},
        {"Wait...", 0},
        {"     0", 0},
        {"  8192", 100}},
       {50, 100, 0, 0, 100},
       {"Wait...", "Wait...\r\n     0"},
       1},
      {"PercentAbove100ReachesTheBarForItToClamp",
       {{"a", 0}, {"b", 0}, {"c", 101}, {"d", 65535}},
       {101, 65535},
       {"a", "a\r\nb"},
       1},
      {"NullRecordsChangeNothingAndDoNotCount",
       {{std::nullopt, 9}, {"a", 1}, {std::nullopt, 9}, {"b", 2}, {std::nullopt, 9}, {"c", 3}},
       {3},
       {"a", "a\r\nb"},
       1},
      {"AnEmptyFirstTextDoesNotStartTheMirror",
       {{"", 1}, {"a", 2}, {"b", 3}, {"c", 4}},
       {4},
       {"", "a", "a\r\nb"},
       1},
  };
  return cases;
}

// A display without a mirror (the console's) keeps the same text and moves the bar the same.
TEST(ProgressDisplay, MirrorFirstThenBarAndEveryRecordReleasedBeforeReturn) {
  for (const auto& c : DisplayCases()) {
    for (const bool withMirror : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withMirror ? "" : "WithoutAMirror"));
      RecordingView view;
      // A new display for each pass, because its text and line count carry over from record to
      // record and would turn the next row's first texts into bar moves.
      ProgressDisplay display(view);
      if (withMirror) {
        display.AddMirror(view);
      }
      int released = 0;
      int handed = 0;
      for (std::size_t k = 0; k < c.steps.size(); ++k) {
        const Step& step = c.steps[k];
        std::unique_ptr<ProgressRecord> record;
        if (step.text) {
          record = std::make_unique<CountedRecord>(*step.text, step.percent, released);
          ++handed;
        }
        display.OnProgressRecord(std::move(record));
        // Checked after each step, not once at the end, so a record held back until the next call
        // is caught. A null step hands over nothing and leaves both counters as they were.
        EXPECT_EQ(released, handed) << "after step " << k;
      }
      EXPECT_EQ(view.bar, c.bar);
      EXPECT_EQ(view.mirror, withMirror ? c.mirrorShown : std::vector<std::string>{});
      EXPECT_EQ(view.invalidations, withMirror ? static_cast<int>(c.mirrorShown.size()) : 0);
      // Holds without a mirror as well. back() needs a non-empty list, so a new row must expect at
      // least one mirror text.
      EXPECT_EQ(display.mirrorText, c.mirrorShown.back());
      EXPECT_EQ(display.mirrorLineCount, c.lineCount);
    }
  }
}

TEST(ProgressPoster, DropsTextUntilTheMainWindowIsSetAndKeepsNothingForLater) {
  EventLoop loop(EventLoop::ClockKind::kVirtual);
  RecordingView view;
  ProgressDisplay display(view);
  display.AddMirror(view);
  ProgressPoster poster(loop, display);
  poster.PostProgress("early", 7);
  poster.SetMainWindow();
  // Setting the window must not bring the earlier text back: nothing was queued for it, so the
  // loop has no work yet.
  EXPECT_FALSE(loop.HasPendingWork());
  std::string text = "    59";
  poster.PostProgress(text, 5);
  text = "changed";  // the record holds its own copy
  loop.RunReady();
  // Had "early" been kept, it would have been the first mirror text and this one would have
  // followed it as "early\r\n    59".
  EXPECT_EQ(view.mirror, (std::vector<std::string>{"    59"}));
}

TEST(ProgressPoster, RecordsPostedFromAnotherThreadArriveInOrderOnTheLoop) {
  EventLoop loop(EventLoop::ClockKind::kVirtual);
  RecordingView view;
  ProgressDisplay display(view);
  display.AddMirror(view);
  ProgressPoster poster(loop, display);
  poster.SetMainWindow();

  std::thread reader([&poster] {
    poster.PostProgress("Wait...", 0);
    poster.PostProgress("     0", 0);
    poster.PostProgress("    59", 40);
    poster.PostProgress("   118", 80);
  });
  // Joining first means that all four posts are complete and that the plain vectors in the view
  // can be read here without a lock.
  reader.join();
  EXPECT_TRUE(view.mirror.empty()) << "the display ran on the posting thread";
  EXPECT_TRUE(view.bar.empty()) << "the display ran on the posting thread";

  loop.RunReady();
  EXPECT_EQ(display.mirrorText, "Wait...\r\n     0");
  // The order shows in both results: the first two records fill the text, and 40 comes before 80
  // on the bar. Any other order would put a different text in the mirror.
  EXPECT_EQ(view.bar, (std::vector<int>{40, 80}));
}

TEST(ProgressPoster, ReleasesEachRecordOnceWhetherDeliveredOrDroppedUnrun) {
  RecordingView view;
  // One display serves all three blocks. The "a" delivered in the first stays as a marker: a "b",
  // "c" or "d" that got through later would be added to it and break the comparison.
  ProgressDisplay display(view);
  display.AddMirror(view);
  {
    SCOPED_TRACE("delivered");
    // Declared outside the inner block so that it can still be read once the loop and the poster
    // are gone.
    int released = 0;
    {
      EventLoop loop(EventLoop::ClockKind::kVirtual);
      ProgressPoster poster(loop, display);
      poster.SetMainWindow();
      poster.PostRecord(std::make_unique<CountedRecord>("a", 0, released));
      EXPECT_EQ(released, 0) << "released before it reached the display";
      loop.RunReady();
      EXPECT_EQ(display.mirrorText, "a");
      EXPECT_EQ(released, 1);
    }
    EXPECT_EQ(released, 1) << "released again with the loop";
  }
  {
    SCOPED_TRACE("dropped unrun");
    int released = 0;
    {
      EventLoop loop(EventLoop::ClockKind::kVirtual);
      ProgressPoster poster(loop, display);
      poster.SetMainWindow();
      // The loop is never run. At the closing brace the poster is destroyed first and the loop
      // after it, and the record must be released exactly once along the way.
      poster.PostRecord(std::make_unique<CountedRecord>("b", 0, released));
    }
    EXPECT_EQ(released, 1);
    EXPECT_EQ(display.mirrorText, "a") << "a dropped record reached the display";
  }
  {
    SCOPED_TRACE("main window cleared with the record on its way, then none set");
    int released = 0;
    EventLoop loop(EventLoop::ClockKind::kVirtual);
    ProgressPoster poster(loop, display);
    poster.SetMainWindow();
    poster.PostRecord(std::make_unique<CountedRecord>("c", 0, released));
    // The record was accepted while a window was set, so this case needs the window to be looked
    // at again on delivery: the record is released, but the display does not see it.
    poster.ClearMainWindow();
    loop.RunReady();
    EXPECT_EQ(released, 1);
    poster.PostRecord(std::make_unique<CountedRecord>("d", 0, released));
    // No RunReady comes between the post and this check, so the record has to be gone by the time
    // PostRecord returns.
    EXPECT_EQ(released, 2) << "a record posted with no main window was kept";
    loop.RunReady();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(display.mirrorText, "a") << "a dropped record reached the display";
  }
}

}  // namespace
}  // namespace quellmark
