// The UI thread's task runner on a message-only window: order, threads, timers, and tasks
// that never run.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "tests/win32/win32_ui_fixture.h"
#include "ui/win32/win32_task_runner.h"

namespace quellmark {
namespace {

using namespace std::chrono_literals;
using testing::PumpFor;
using testing::PumpUntil;

// Posts plain and delayed tasks to a Win32TaskRunner and checks when, where and how often they
// run. Tasks run on the thread that made the runner, and only while it pumps messages, so the
// tests can fill the queue first and watch it empty afterwards.
TEST(Win32TaskRunnerTest, TasksPostedFromAnotherThreadRunOnTheUiThreadInOrder) {
  Win32TaskRunner runner;
  const DWORD uiThread = GetCurrentThreadId();
  std::vector<int> order;
  bool allOnUiThread = true;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      runner.Post([&, i] {
        order.push_back(i);
        allOnUiThread = allOnUiThread && GetCurrentThreadId() == uiThread;
      });
    }
  });
  // Joining before the pump means all 100 tasks are queued before the first runs.
  poster.join();
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 100; }));
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
  }
  EXPECT_TRUE(allOnUiThread);
}

TEST(Win32TaskRunnerTest, TimersRunOnceAfterTheirDelayUnlessCancelled) {
  Win32TaskRunner runner;
  int late = 0;
  int early = 0;
  int cancelled = 0;
  const ULONGLONG start = GetTickCount64();
  ULONGLONG ranAt = 0;
  runner.CallAfter(150ms, [&] {
    ++late;
    ranAt = GetTickCount64();
  });
  runner.CallAfter(10ms, [&] { ++early; });
  const auto id = runner.CallAfter(50ms, [&] { ++cancelled; });
  runner.Cancel(id);
  ASSERT_TRUE(PumpUntil([&] { return late == 1; }));
  // Twice the longest delay, so a timer that repeated would fire again here.
  PumpFor(300);
  EXPECT_EQ(late, 1) << "a one-shot timer ran again";
  EXPECT_EQ(early, 1);
  EXPECT_EQ(cancelled, 0);
  // Ten milliseconds of slack, because the tick count advances in coarse steps.
  EXPECT_GE(ranAt - start, 140U);
}

TEST(Win32TaskRunnerTest, TasksThatNeverRunAreDestroyedWithTheRunner) {
  auto token = std::make_shared<int>(0);
  bool ran = false;
  {
    Win32TaskRunner runner;
    runner.Post([token, &ran] { ran = true; });
    runner.CallAfter(10s, [token, &ran] { ran = true; });
    // The local pointer and one copy in each waiting task make three.
    EXPECT_EQ(token.use_count(), 3);
  }
  EXPECT_EQ(token.use_count(), 1) << "a task leaked";
  PumpFor(50);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quellmark
