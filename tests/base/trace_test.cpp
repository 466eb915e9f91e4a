// The trace seam: lines reach the installed sink whole, and nothing reaches a sink removed.
#include "base/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellmark {
namespace {

class RecordingSink final : public TraceSink {
 public:
  void TraceLine(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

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

}  // namespace
}  // namespace quellmark
