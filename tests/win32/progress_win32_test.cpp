// Progress records on real controls: posted through the UI thread's task runner, shown in the
// hidden mirror edit and on the cylinder bar, every record released once.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/win32/win32_ui_fixture.h"
#include "ui/progress.h"
#include "ui/win32/cylinder_bar.h"
#include "ui/win32/gdiplus_session.h"
#include "ui/win32/progress_win32.h"
#include "ui/win32/win32_task_runner.h"

namespace quellmark {
namespace {

using testing::PumpFor;
using testing::PumpUntil;
using testing::TestWindow;

// Sends progress records from a ProgressPoster through the task runner to ProgressDisplay and
// checks what the two real controls then show. The destructor of each test record raises the
// fixture's shared counter, so that one number tells both that a record was delivered and that it
// was released exactly once. Posted work needs the message loop, so a test posts, pumps until the
// counter reaches the expected total, and only then reads the mirror or the bar.
struct CountedRecord final : ProgressRecord {
  CountedRecord(std::string recordText, std::uint16_t recordPercent, int& releases)
      : ProgressRecord(std::move(recordText), recordPercent), releases_(releases) {}
  ~CountedRecord() override { ++releases_; }
  int& releases_;
};

class ProgressOnControlsTest : public ::testing::Test {
 protected:
  // InitCommonControlsEx must run before the bar is created, since it registers the progress bar's
  // window class. SetMainWindow comes last, once the view is bound and the mirror added, so no
  // record can reach a half-built display.
  ProgressOnControlsTest() {
    gdiplus_.Start();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    mirror_ = window_.AddChild(L"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY, 10, 10, 60, 30,
                               1001);
    bar_.Attach(window_.AddChild(PROGRESS_CLASSW, PBS_SMOOTH | WS_BORDER, 10, 60, 300, 14, 1002));
    view_.Bind(window_.get(), mirror_);
    display_.AddMirror(view_);
    poster_.SetMainWindow();
  }
  ~ProgressOnControlsTest() override { gdiplus_.Stop(); }

  void Post(const std::string& text, std::uint16_t percent) {
    poster_.PostRecord(std::make_unique<CountedRecord>(text, percent, releases_));
  }
  // The display releases each record it is handed before it returns.
  void DeliverAll(int expected) const {
    // `expected` is the total since the test began, not the number since the last call: after
    // DeliverAll(2), one more record is awaited with DeliverAll(3). A failed ASSERT here leaves
    // only this helper, and the test goes on.
    ASSERT_TRUE(PumpUntil([&] { return releases_ == expected; })) << releases_ << " delivered";
  }
  std::wstring MirrorText() const {
    wchar_t text[256] = {};
    GetWindowTextW(mirror_, text, 256);
    return text;
  }
  int BarPosition() const {
    return static_cast<int>(SendMessageW(bar_.window(), PBM_GETPOS, 0, 0));
  }

  // Members are built in this order and destroyed in reverse. The view is built from the bar, the
  // display from the view, and the poster from the runner and the display, so each must stay below
  // what it uses.
  GdiplusSession gdiplus_;
  TestWindow window_;
  HWND mirror_ = nullptr;
  CylinderProgressBar bar_;
  ControlsProgressView view_{bar_};
  ProgressDisplay display_{view_};
  Win32TaskRunner runner_;
  ProgressPoster poster_{runner_, display_};
  int releases_ = 0;
};

TEST_F(ProgressOnControlsTest, TwoRecordsFillTheMirrorAndEveryLaterOneMovesTheBarClamped) {
  // Both opening records carry 100 percent, so a bar that wrongly took either of them would not
  // stay at 0.
  Post(" 34006", 100);
  Post("Wait...", 100);
  DeliverAll(2);
  EXPECT_EQ(MirrorText(), L" 34006\r\nWait...");
  EXPECT_EQ(BarPosition(), 0) << "the first two records moved the bar";

  Post("     1", 37);
  DeliverAll(3);
  EXPECT_EQ(BarPosition(), 37);
  Post("     2", 250);
  DeliverAll(4);
  EXPECT_EQ(BarPosition(), 100) << "not clamped";
  EXPECT_EQ(MirrorText(), L" 34006\r\nWait...") << "a later record reached the mirror";
  EXPECT_EQ(releases_, 4);
}

TEST_F(ProgressOnControlsTest, RecordsThatCannotArriveAreReleasedAllTheSame) {
  Post("queued", 10);
  Post("queued", 20);
  // Nothing has pumped since the two posts, so both records are still waiting when the window is
  // cleared.
  poster_.ClearMainWindow();  // as the dialog does while it is destroyed
  PumpFor(50);
  EXPECT_EQ(releases_, 2) << "records queued for a window that goes away";

  {
    // No pump happens inside this block: the record is still undelivered when the poster and then
    // its runner are destroyed, and it must be released by then.
    Win32TaskRunner gone;
    ProgressPoster goneWithIt{gone, display_};
    goneWithIt.SetMainWindow();
    goneWithIt.PostRecord(std::make_unique<CountedRecord>("lost", 5, releases_));
  }
  EXPECT_EQ(releases_, 3) << "a record posted to a window that is gone";
  ProgressPoster none{runner_, display_};
  none.PostRecord(std::make_unique<CountedRecord>("lost", 5, releases_));
  // There was no pump since the post, so without a window the record has to be released within
  // PostRecord itself.
  EXPECT_EQ(releases_, 4) << "a record posted before there was a window";
  PumpFor(50);
  EXPECT_EQ(MirrorText(), L"") << "a record that could not arrive was shown";
  EXPECT_EQ(BarPosition(), 0) << "a record that could not arrive moved the bar";
}

TEST_F(ProgressOnControlsTest, TheBarClampsItsPositionAndReportsItsColour) {
  const struct {
    const char* name;
    int set;
    int shown;
  } cases[] = {{"Below", -5, 0}, {"Inside", 42, 42}, {"Above", 101, 100}, {"Top", 100, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cast turns -5 into a huge unsigned WPARAM, so the bar has to read it as a signed number
    // to end at 0 and not at 100.
    SendMessageW(bar_.window(), PBM_SETPOS, static_cast<WPARAM>(c.set), 0);
    EXPECT_EQ(BarPosition(), c.shown);
  }
  EXPECT_EQ(SendMessageW(bar_.window(), kBarGetColour, 0, 0), 0xFFFFD700) << "gold at first";
  bar_.SetBarColour(0xFF008000, true);
  // The colour is alpha, red, green, blue with the top bit set. The cast keeps the low 32 bits, so
  // a sign-extended LRESULT compares equal too.
  EXPECT_EQ(static_cast<std::uint32_t>(SendMessageW(bar_.window(), kBarGetColour, 0, 0)),
            0xFF008000U);
  PumpFor(50);  // paints the bar with GDI+ once; a drawing fault would crash here
}

}  // namespace
}  // namespace quellmark
