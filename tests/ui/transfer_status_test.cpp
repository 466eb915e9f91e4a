// The words beside a text progress bar: which image, bytes done of its total, time left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ui/transfer_status.h"

namespace quellmark {
namespace {

using std::chrono::milliseconds;

TEST(TransferStatus, NamesThePhaseAndBytesOnlyDuringATransfer) {
  struct Case {
    const char* label = nullptr;
    TransferFacts facts;
    const char* expected = nullptr;
  };
  const Case cases[] = {
      {"microcontroller image",
       {UpdateState::kMcuImage, 34006, 34006 - 1180},
       "microcontroller image 1,180/34,006 bytes"},
      {"image 0 sent, checksum asked",
       {UpdateState::kMcuChecksumAnswer, 34006, 0},
       "microcontroller image 34,006/34,006 bytes"},
      {"chip 1", {UpdateState::kChip1Image, 512, 256}, "chip 1 256/512 bytes"},
      {"chip 2 file 1", {UpdateState::kChip2File1, 8192, 0}, "chip 2 file 1/2 8,192/8,192 bytes"},
      {"chip 2 file 2",
       {UpdateState::kChip2File2, 262144, 1},
       "chip 2 file 2/2 262,143/262,144 bytes"},
      {"waiting for chip 2's start answer: stale cursors",
       {UpdateState::kChip2File1Start, 34006, 0},
       ""},
      {"erase", {UpdateState::kMcuEraseAnswer, 34006, 34006}, ""},
      {"idle", {UpdateState::kIdle, 0, 0}, ""},
      {"no total", {UpdateState::kMcuImage, 0, 0}, ""},
      {"cursor past the total", {UpdateState::kMcuImage, 10, 11}, ""},
  };
  for (const Case& c : cases) {
    TransferStatus status;
    EXPECT_EQ(status.Describe(c.facts, milliseconds(0)), c.expected) << c.label;
  }
}

TEST(TransferStatus, TimeLeftFollowsThePaceSinceTheImageBegan) {
  TransferStatus status;
  // 1,000 bytes already gone when first seen; the pace counts only what moves afterwards.
  EXPECT_EQ(status.Describe({UpdateState::kMcuImage, 11000, 10000}, milliseconds(5000)),
            "microcontroller image 1,000/11,000 bytes");
  // Under a second in: no figure yet.
  EXPECT_EQ(status.Describe({UpdateState::kMcuImage, 11000, 9000}, milliseconds(5900)),
            "microcontroller image 2,000/11,000 bytes");
  // 2,000 bytes in 2 s: 8,000 left take 8 s.
  EXPECT_EQ(status.Describe({UpdateState::kMcuImage, 11000, 8000}, milliseconds(7000)),
            "microcontroller image 3,000/11,000 bytes, 8 s left");
  // 10 bytes left take 10 ms: rounded up to a second, never down to "0 s left".
  EXPECT_EQ(status.Describe({UpdateState::kMcuImage, 11000, 10}, milliseconds(7000 + 7000)),
            "microcontroller image 10,990/11,000 bytes, 1 s left");
  EXPECT_EQ(status.Describe({UpdateState::kMcuImage, 11000, 0}, milliseconds(15000)),
            "microcontroller image 11,000/11,000 bytes");
  // A new image starts its own pace: no figure in its first second.
  EXPECT_EQ(status.Describe({UpdateState::kChip1Image, 512, 256}, milliseconds(15500)),
            "chip 1 256/512 bytes");
}

}  // namespace
}  // namespace quellmark
