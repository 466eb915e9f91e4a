// A released block is the next one taken, from any thread, and the shelf's few places never
// keep a block that is also in use.
#include "base/spare_blocks.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace quellmark {
namespace {

// A size no other user of the shelves has, so that nothing else takes from this one.
using Blocks = SpareBlocks<4093>;

TEST(SpareBlocks, AGivenBlockIsTakenAgainAndABurstStaysDistinct) {
  void* const first = Blocks::Take();
  Blocks::Give(first);
  EXPECT_EQ(Blocks::Take(), first) << "a released block went to the heap";

  // More at once than the shelf keeps: every block distinct while in use, whether it came from
  // the shelf or the heap, and all of them released (ASan: none leaks, none freed twice).
  std::vector<void*> burst{first};
  burst.reserve(41);
  for (int k = 0; k < 40; ++k) {
    burst.push_back(Blocks::Take());
  }
  EXPECT_EQ(std::set<void*>(burst.begin(), burst.end()).size(), burst.size());
  std::thread other([&burst] {
    for (std::size_t k = 0; k < burst.size(); k += 2) {
      Blocks::Give(burst[k]);
    }
  });
  other.join();
  for (std::size_t k = 1; k < burst.size(); k += 2) {
    Blocks::Give(burst[k]);
  }
  std::vector<void*> again;
  again.reserve(16);
  for (int k = 0; k < 16; ++k) {
    again.push_back(Blocks::Take());
  }
  EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), again.size());
  for (void* block : again) {
    Blocks::Give(block);
  }
}

}  // namespace
}  // namespace quellmark
