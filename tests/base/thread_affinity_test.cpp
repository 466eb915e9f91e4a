// The debug check that an object's entry points stay on one thread.
#include "base/thread_affinity.h"

#include <gtest/gtest.h>

#include <thread>

namespace quellmark {
namespace {

TEST(ThreadAffinityDeathTest, BindsToTheFirstCallersThreadAndStopsADebugBuildOffIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadAffinity affinity;
  affinity.Check();
  affinity.Check();  // the same thread again: nothing happens
  EXPECT_DEBUG_DEATH(std::thread([&affinity] { affinity.Check(); }).join(), "owns this object");
}

TEST(ThreadAffinityDeathTest, AnotherThreadMayOwnAFreshOne) {
  ThreadAffinity affinity;
  std::thread([&affinity] { affinity.Check(); }).join();
  EXPECT_DEBUG_DEATH(affinity.Check(), "owns this object");
}

}  // namespace
}  // namespace quellmark
