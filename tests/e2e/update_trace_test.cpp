// What a whole simulated update leaves in the support trail: the adapter's ids, an unbroken
// chain of the states entered, and every byte of each image sent, under each plan.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/trace.h"
#include "tests/support/sim_run.h"

namespace quellmark {
namespace {

using test::SimRun;

// The link's reader traces from its own thread.
class RecordingSink final : public TraceSink {
 public:
  void TraceLine(std::string_view text) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text);
  }
  std::vector<std::string> Lines() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(UpdateTrace, TellsTheAdapterEveryStateAndEveryByteSent) {
  struct Row {
    char plan;
    std::set<unsigned> states;        // states that must be entered on the way
    std::vector<std::size_t> images;  // images sent, by index
  };
  const Row rows[] = {
      {'1', {8, 9, 10, 12, 13, 11}, {0}},
      {'2', {1, 2, 3, 4, 5, 6, 7, 8, 9, 12}, {1, 2, 0}},
      {'3', {18, 19, 20, 21, 22, 23, 24, 8, 9, 12}, {4, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("plan ") + row.plan);
    RecordingSink sink;
    test::MemoryResultFile results;
    std::vector<std::string> lines;
    {
      const ScopedTraceSink installed(sink);
      SimRun run("latency=1,rejoin=10", row.plan, results, {}, true);
      ASSERT_EQ(run.outcome, SessionOutcome::kUpdated);
      lines = sink.Lines();
      std::map<std::uint32_t, std::uint32_t> sent;  // image length -> bytes sent
      for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex(R"(send slice \d+: (\d+) bytes, \d+ of (\d+))"))) {
          sent[static_cast<std::uint32_t>(std::stoul(m[2]))] +=
              static_cast<std::uint32_t>(std::stoul(m[1]));
        }
      }
      for (const std::size_t image : row.images) {
        const auto length = static_cast<std::uint32_t>(run.fx.images[image].size());
        EXPECT_EQ(sent[length], length) << "image " << image;
      }
    }

    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) {
                             return l.find("adapter found: ") == 0 &&
                                    l.find("vendor id 0x10c4, product id 0xf402") !=
                                        std::string::npos;
                           }),
              lines.end());
    // Each change starts where the one before it ended, from idle to the end of the update.
    unsigned at = 0;
    std::set<unsigned> entered;
    for (const std::string& line : lines) {
      std::smatch m;
      if (std::regex_match(line, m, std::regex(R"(state (\d+) -> (\d+))"))) {
        EXPECT_EQ(std::stoul(m[1]), at) << line;
        at = static_cast<unsigned>(std::stoul(m[2]));
        entered.insert(at);
      }
    }
    EXPECT_EQ(at, 17U);
    for (const unsigned state : row.states) {
      EXPECT_TRUE(entered.count(state)) << "state " << state << " not told";
    }
  }
}

}  // namespace
}  // namespace quellmark
