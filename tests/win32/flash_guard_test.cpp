// The span of an update in which the system must not sleep or end the session: taken at Begin,
// given back at End or when the guard goes, whichever comes first.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/win32/flash_guard.h"
#include "tests/win32/win32_ui_fixture.h"

namespace quellmark {
namespace {

// The process's standing execution-state request, read by setting the one that is already
// there (the call answers with the one before).
EXECUTION_STATE StandingRequest() {
  const EXECUTION_STATE current = SetThreadExecutionState(ES_CONTINUOUS);
  SetThreadExecutionState(current);
  return current;
}

TEST(FlashGuardTest, KeepsTheSystemAwakeAndBlocksTheEndOfSessionUntilEnd) {
  testing::TestWindow window;
  FlashGuard guard;
  EXPECT_EQ(guard.OnQueryEndSession(), TRUE);
  guard.Begin(window.get());
  EXPECT_EQ(StandingRequest(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  EXPECT_EQ(guard.OnQueryEndSession(), FALSE);
  guard.Begin(window.get());  // a second Update press while one runs changes nothing
  guard.End();
  EXPECT_EQ(StandingRequest(), ES_CONTINUOUS);
  EXPECT_EQ(guard.OnQueryEndSession(), TRUE);
  guard.End();  // an ending told twice
  EXPECT_EQ(StandingRequest(), ES_CONTINUOUS);
}

TEST(FlashGuardTest, AGuardThatGoesMidUpdateGivesTheSystemBack) {
  testing::TestWindow window;
  {
    FlashGuard guard;
    guard.Begin(window.get());
    ASSERT_EQ(StandingRequest(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  }
  EXPECT_EQ(StandingRequest(), ES_CONTINUOUS);
}

// What the system was told, through the block's seam: Wine cannot tell a reason back.
struct ReasonCalls {
  std::vector<std::wstring> calls;

  ShutdownBlock::Calls Seam() {
    return {[this](HWND window, LPCWSTR reason) {
              calls.push_back(L"create " + Name(window) + L" " + reason);
              return TRUE;
            },
            [this](HWND window) {
              calls.push_back(L"destroy " + Name(window));
              return TRUE;
            }};
  }
  std::wstring Name(HWND window) const { return window == expected ? L"window" : L"another"; }
  HWND expected = nullptr;
};

TEST(FlashGuardTest, TheUserIsToldWhyForAsLongAsTheUpdateRuns) {
  testing::TestWindow window;
  ReasonCalls system;
  system.expected = window.get();
  {
    FlashGuard guard(system.Seam());
    EXPECT_TRUE(system.calls.empty()) << "a reason before any update";
    guard.Begin(window.get());
    guard.Begin(window.get());
    guard.End();
    guard.End();
    guard.Begin(window.get());  // the next update, left open when the dialog goes
  }
  const std::vector<std::wstring> wanted = {
      L"create window Pelorix firmware update in progress", L"destroy window",
      L"create window Pelorix firmware update in progress", L"destroy window"};
  EXPECT_EQ(system.calls, wanted);
}

}  // namespace
}  // namespace quellmark
