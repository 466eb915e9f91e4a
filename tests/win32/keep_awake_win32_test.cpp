// The console program's hold on sleep during an update: the thread's execution state, asked for
// at the update's start and given back at its end, whichever way the hold goes.
#include <windows.h>

#include <gtest/gtest.h>

#include "app/cli/update_guard.h"

namespace quellmark {
namespace {

// The state this thread holds. Windows tells it only in answer to setting a new one, so this
// sets continuous alone and puts the state back at once.
EXECUTION_STATE HeldState() {
  const EXECUTION_STATE held = ::SetThreadExecutionState(ES_CONTINUOUS);
  if ((held & ES_CONTINUOUS) != 0) {
    ::SetThreadExecutionState(held);
  }
  return held;
}

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;

TEST(KeepAwake, HeldFromBeginToEnd) {
  UpdateGuard guard;
  guard.Begin();
  EXPECT_EQ(HeldState() & kAwake, kAwake);
  guard.Begin();  // a second press of the same hold
  guard.End();
  EXPECT_EQ(HeldState(), ES_CONTINUOUS);
  guard.End();
  EXPECT_EQ(HeldState(), ES_CONTINUOUS);
}

TEST(KeepAwake, AHoldLeftOpenEndsWithTheGuard) {
  {
    UpdateGuard guard;
    guard.Begin();
    ASSERT_EQ(HeldState() & kAwake, kAwake);
  }
  EXPECT_EQ(HeldState(), ES_CONTINUOUS);
}

}  // namespace
}  // namespace quellmark
