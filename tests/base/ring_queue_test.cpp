// The ring keeps first-in first-out order whichever way its slots are filled when it grows,
// and lets go of what an item holds when the item leaves.
#include "base/ring_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quellmark {
namespace {

TEST(RingQueue, KeepsOrderAcrossWrapsAndGrowth) {
  struct Row {
    std::string name;
    std::vector<int> steps;  // > 0: push that many; < 0: pop that many
  };
  std::vector<Row> rows = {
      {"grows from empty", {40, -40}},
      {"wraps without growing", {10, -8, 12, -14}},
      {"grows with the head past the start", {16, -5, 6, -17}},
      {"grows twice with the head past the start", {16, -3, 4, -7, 23, -33}},
      {"one in, one out", {1, -1, 1, -1, 1, -1, 1, -1}},
  };
  // The head at every place of a ring of each size the queue passes through when it grows.
  for (int shift = 0; shift < 70; ++shift) {
    rows.push_back({"head moved by " + std::to_string(shift), {shift + 1, -shift, 70, -71}});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RingQueue<int> queue;
    int pushed = 0;
    int popped = 0;
    for (const int step : row.steps) {
      for (int k = 0; k < step; ++k) {
        queue.push_back(pushed++);
      }
      for (int k = 0; k < -step; ++k) {
        ASSERT_FALSE(queue.empty());
        EXPECT_EQ(queue.front(), popped++);
        queue.pop_front();
      }
      EXPECT_EQ(queue.size(), static_cast<std::size_t>(pushed - popped));
    }
    EXPECT_TRUE(queue.empty());
  }
}

TEST(RingQueue, ReleasesWhatAnItemHoldsWhenItLeaves) {
  const auto held = std::make_shared<int>(0);
  {
    RingQueue<std::shared_ptr<int>> queue;
    for (int k = 0; k < 20; ++k) {
      queue.push_back(held);
    }
    queue.pop_front();
    EXPECT_EQ(held.use_count(), 1 + 19) << "a popped item still held in its slot";
    queue.clear();
    EXPECT_EQ(held.use_count(), 1) << "clear kept items";
    queue.push_back(held);
    EXPECT_EQ(queue.front(), held);
  }
  EXPECT_EQ(held.use_count(), 1) << "an item left queued outlived the queue";
}

}  // namespace
}  // namespace quellmark
