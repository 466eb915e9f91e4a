// How images are cut into slices, where the slice bytes come from, and what happens when they
// cannot be read.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace quellmark {
namespace {

using test::EngineRig;
using test::PatternImage;

using Sender = EngineTestAccess::Sender;

// Sends image 0 of `length` bytes to the end with `send`, checking each slice's framing and that
// its bytes are the next ones of the image; returns the slice lengths.
std::vector<int> SendWholeImage(std::uint32_t length, Sender send) {
  test::Images images = test::SmallImages();
  images[0] = PatternImage(length, 9);
  EngineRig rig(images);
  rig.link.Attach();
  UpdateEngine& engine = rig.engine;
  EngineView& e = EngineTestAccess::State(engine);
  e.sliceSeq = 0;
  e.xferOffset = rig.bundle.imageOffset[0];
  e.xferRemaining = length;
  e.pageRemaining = 0;

  std::vector<int> cuts;
  std::uint32_t sent = 0;
  while (e.xferRemaining != 0 && cuts.size() < 100) {
    (engine.*send)(e.xferOffset, e.xferRemaining);
    if (rig.link.sent.size() != cuts.size() + 1) {
      ADD_FAILURE() << "no slice went out";
      break;
    }
    const SliceReport& slice = rig.link.sent.back();
    const std::uint8_t n = slice[1];
    const std::size_t k = cuts.size() + 1;
    EXPECT_EQ(slice[2] | slice[3] << 8, k) << "sequence of slice " << k;
    EXPECT_TRUE(std::equal(slice.begin() + 4, slice.begin() + 4 + n, rig.Image(0).begin() + sent))
        << "bytes of slice " << k;
    EXPECT_TRUE(std::all_of(slice.begin() + 4 + n, slice.end() - 1, [](auto b) { return b == 0; }))
        << "filler of slice " << k;
    EXPECT_EQ(slice[63], kTrailer);
    sent += n;
    EXPECT_EQ(e.xferOffset, rig.bundle.imageOffset[0] + sent);
    cuts.push_back(n);
  }
  EXPECT_EQ(sent, length);
  EXPECT_EQ(e.xferRemaining, 0U);
  EXPECT_EQ(e.pageRemaining, 0);
  EXPECT_TRUE(rig.log.entries.empty());
  return cuts;
}

struct CutCase {
  const char* name;
  std::uint32_t length;
  std::vector<int> cuts;
};

TEST(SendSlice, CutsTheImageIn59ByteSlices) {
  const CutCase cases[] = {
      {"OneByte", 1, {1}},
      {"OneSliceExactly", 59, {59}},
      {"OneByteMore", 60, {59, 1}},
      {"TwoSlicesExactly", 118, {59, 59}},
      {"TwoSlicesAndTwoBytes", 120, {59, 59, 2}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SendWholeImage(c.length, EngineTestAccess::kSendSlice), c.cuts);
  }
}

TEST(SendPagedSlice, NeverCrossesA256BytePage) {
  const CutCase cases[] = {
      {"ShortImage", 20, {20}},
      {"OnePage", 256, {59, 59, 59, 59, 20}},
      {"PageAndABit", 300, {59, 59, 59, 59, 20, 44}},
      {"ShortOfAPage", 220, {59, 59, 59, 43}},
      {"LastSliceInsideTheTail", 240, {59, 59, 59, 59, 4}},
      {"TwoPages", 512, {59, 59, 59, 59, 20, 59, 59, 59, 59, 20}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SendWholeImage(c.length, EngineTestAccess::kSendPagedSlice), c.cuts);
  }
}

// The k-th slice of an image carries the file's bytes at imageOffset + 59 * (k - 1), read
// from the executable itself.
TEST(SendSlice, ReadsEachSliceAtItsOffsetInTheExecutable) {
  EngineRig rig;
  rig.DriveToMcuChecksum();
  std::vector<SliceReport> slices;
  for (const IspReport& r : rig.link.sent) {
    if (test::IsSlice(r)) {
      slices.push_back(r);
    }
  }
  ASSERT_EQ(slices.size(), 2U);  // image 0 is 100 bytes
  for (std::size_t k = 1; k <= slices.size(); ++k) {
    const auto at = rig.exeBytes.begin() + rig.bundle.imageOffset[0] +
                    static_cast<std::ptrdiff_t>(59 * (k - 1));
    const std::uint8_t n = slices[k - 1][1];
    EXPECT_TRUE(std::equal(slices[k - 1].begin() + 4, slices[k - 1].begin() + 4 + n, at))
        << "slice " << k;
  }
}

// The adapter pulled out mid-page must not leave the next chip 1 transfer cutting its first
// page at the old page's remainder.
TEST(SendPagedSlice, TransferAfterACutOffOneStartsOnAPageBoundary) {
  EngineRig rig;
  rig.DriveToChip1Image();
  rig.Deliver(test::SliceAnswer());  // second slice out: 138 bytes left in the page
  ASSERT_EQ(rig.engine.View().pageRemaining, 138);
  rig.link.state.deviceFound = false;
  rig.engine.OnAdapterRemoved();
  ASSERT_EQ(rig.engine.View().updateState, UpdateState::kIdle);

  rig.link.Attach();
  rig.ClearRecords();
  rig.engine.OnUpdate();
  rig.Deliver(test::Reply(USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, {0}));
  rig.Deliver(test::Reply(USBUID_ISP_EFM8_CMD_CHIP1_ENABLE, {0}));
  rig.Deliver(test::Reply(USBUID_ISP_EFM8_CMD_CHIP1_ERASE, {0}));
  rig.AnswerSlices();
  EXPECT_EQ(rig.link.SentDescribed(),
            (std::vector<std::string>{"CHIP1_PREPARE", "CHIP1_ENABLE", "CHIP1_ERASE", "slice#1:59",
                                      "slice#2:59", "slice#3:59", "slice#4:59", "slice#5:20",
                                      "slice#6:44", "CHIP1_VERIFY"}));
}

// A slice is never sent with bytes that were not read from the image.
TEST(ImageStreaming, UnreadableSliceEndsTheUpdateAsFailed) {
  struct Row {
    const char* name;
    test::ReadFaults faults;
    std::function<void(EngineRig&)> start;  // ends with the first slice due
    std::size_t slicesSent;
  };
  const auto mcu = [](EngineRig& rig) {
    rig.MakeReady(true);
    rig.engine.OnUpdate();
    rig.Deliver(test::Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
  };
  const auto chip1 = [](EngineRig& rig) { rig.DriveToChip1Image(); };
  const Row rows[] = {
      {"FirstSliceReadShort", {.shortReadNumber = 1}, mcu, 0},
      {"SecondSliceReadFails", {.failReadNumber = 2}, mcu, 1},
      {"Chip1SliceReadFails", {.failReadNumber = 3}, chip1, 2},
      {"Chip1ImageRunsPastTheFileEnd",
       {},
       [&](EngineRig& rig) {
         rig.bundle.imageLength[4] += 10;  // image 4 is last in the file
         chip1(rig);
       },
       5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig(test::SmallImages(), row.faults);
    row.start(rig);
    rig.AnswerSlices();

    std::size_t slices = 0;
    for (const IspReport& r : rig.link.sent) {
      slices += test::IsSlice(r) ? 1U : 0U;
    }
    EXPECT_EQ(slices, row.slicesSent);
    ASSERT_FALSE(rig.log.entries.empty());
    EXPECT_EQ(rig.log.entries.back().text,
              "The firmware update has failed: the firmware image could not be read.\r\n");
    EXPECT_EQ(rig.engine.View().updateState, UpdateState::kEnded);
    EXPECT_TRUE(rig.ui.IsEnabled(ButtonId::kClose));

    // A late answer finds the update over.
    const std::size_t sent = rig.link.sent.size();
    const std::size_t logged = rig.log.entries.size();
    rig.Deliver(test::SliceAnswer());
    EXPECT_EQ(rig.link.sent.size(), sent);
    EXPECT_EQ(rig.log.entries.size(), logged);
  }
}

}  // namespace
}  // namespace quellmark
