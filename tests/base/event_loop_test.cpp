// The virtual clock and work coming from other threads.
#include "base/event_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quellmark {
namespace {

using std::chrono::milliseconds;

TEST(EventLoopVirtualClock, WaitsForAnAnnouncedPostBeforeMovingTheClock) {
  struct Row {
    const char* name;
    bool timerArmed;  // a timer the clock could jump to while the post is on its way
  };
  for (const Row& row : {Row{"no timer", false}, Row{"timer armed", true}}) {
    SCOPED_TRACE(row.name);
    EventLoop loop(EventLoop::ClockKind::kVirtual);
    bool timerFired = false;
    bool postRan = false;
    bool timerBeforePost = false;
    if (row.timerArmed) {
      loop.CallAfter(milliseconds(8000), [&] {
        timerFired = true;
        timerBeforePost = !postRan;
      });
    }
    std::shared_ptr<void> token = loop.ExpectPost();
    std::thread other([&loop, token = std::move(token)]() mutable {
      std::this_thread::sleep_for(milliseconds(30));
      loop.Post([] {});
      token.reset();
    });
    loop.Post([] {});  // the loop has work of its own first
    // A task posted from the other thread that sets postRan: posted before the token drops.
    std::thread poster([&loop, &postRan, t = loop.ExpectPost()]() mutable {
      std::this_thread::sleep_for(milliseconds(20));
      loop.Post([&postRan] { postRan = true; });
      t.reset();
    });
    loop.Run();
    other.join();
    poster.join();
    EXPECT_TRUE(postRan) << "the loop ended with an announced post still on its way";
    EXPECT_EQ(timerFired, row.timerArmed);
    EXPECT_FALSE(timerBeforePost) << "the clock moved while a post was on its way";
    EXPECT_FALSE(loop.HasPendingWork());
  }
}

TEST(EventLoopVirtualClock, RealClockRunnersAnnounceNothing) {
  EventLoop loop(EventLoop::ClockKind::kReal);
  EXPECT_EQ(loop.ExpectPost(), nullptr);
}

}  // namespace
}  // namespace quellmark
