// The trace seam: lines reach the installed sink whole, and nothing reaches a sink removed.
#include "base/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording_trace.h"

namespace quellmark {
namespace {

using RecordingSink = test::RecordingTraceSink;

TEST(Trace, FormatsIntoTheInstalledSinkOnly) {
  RecordingSink sink;
  // Longer than the formatter's first buffer: the second pass must see the arguments afresh.
  const std::string longPath(200, 'p');
  {
    const ScopedTraceSink installed(sink);
    EXPECT_TRUE(TraceOn());
    Trace("state %u -> %u", 9U, 10U);
    Trace("adapter found: %s, vendor id 0x%04x", longPath.c_str(), 0x10c4U);
  }
  EXPECT_FALSE(TraceOn());
  Trace("after the sink went: %d", 1);
  ASSERT_EQ(sink.lines.size(), 2U);
  EXPECT_EQ(sink.lines[0], "state 9 -> 10");
  EXPECT_EQ(sink.lines[1], "adapter found: " + longPath + ", vendor id 0x10c4");
}

// Several units on one loop: each line names the unit it is about, the innermost scope wins,
// and a line on another thread is named only by that thread's own scope.
TEST(Trace, AUnitScopeNamesItsThreadsLinesOnly) {
  RecordingSink sink;
  const ScopedTraceSink installed(sink);
  const std::string first = "1-1";
  const std::string second = "1-2";
  const std::string none;
  {
    const TraceUnitScope outer(first);
    Trace("state %u -> %u", 0U, 8U);
    {
      const TraceUnitScope inner(second);
      Trace("send request JUMP_ISP");
      const TraceUnitScope unnamed(none);
      Trace("device arrival: sim:pelorix#3");
    }
    std::thread([] { Trace("read failed"); }).join();
    Trace("state %u -> %u", 8U, 9U);
  }
  Trace("the run ended");
  const std::vector<std::string> want = {
      "1-1: state 0 -> 8", "1-2: send request JUMP_ISP", "device arrival: sim:pelorix#3",
      "read failed",       "1-1: state 8 -> 9",          "the run ended"};
  EXPECT_EQ(sink.lines, want);
}

}  // namespace
}  // namespace quellmark
