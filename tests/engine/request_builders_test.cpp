// The bytes of every request, and the reply test.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/request_builders.h"
#include "tests/engine/engine_rig.h"

namespace quellmark {
namespace {

using test::EngineRig;

// Image 0 of this release's length (34,006 = 0x84D6) with sum 0xBEEF, image 4 of 193,500 bytes
// (0x0002F3DC), version V309.
constexpr std::uint32_t kImage0Length = 34006;
// It does not fit in 16 bits, so a verify request that kept only two length bytes would lose the
// 0x02 and fail its row.
constexpr std::uint32_t kImage4Length = 193500;
constexpr std::uint16_t kImage0Sum = 0xBEEF;
constexpr std::array<std::uint8_t, 4> kVersion = {'V', 3, 0, 9};

// One table serves three tests: the layout function alone, the engine's builder with an adapter
// selected, and the same builder without one. The layout is a plain function pointer, so its
// lambdas capture nothing and take their values from the constants above.
struct BuilderCase {
  const char* name;
  IspReport (*layout)();              // the request's bytes, from the release's values
  EngineTestAccess::Builder send;     // the engine's builder that sends it
  std::vector<std::uint8_t> head;     // bytes 1 to 4
  std::vector<std::uint8_t> payload;  // from byte 5 on; zero after it
  std::uint8_t trailer;               // byte 63
  // True makes the test deliver a boot loader status before it calls the builder. The first two
  // rows share one builder, and this flag alone turns command 2 with its payload into the bare
  // command 3.
  bool bootLoader;
};

// The erase row's 67 is the number of 512-byte blocks that 34006 bytes start: 66 blocks hold 33792
// bytes, and the remaining 214 start one more.
const BuilderCase kBuilders[] = {
    {"ImageInfoInBootLoader",
     [] { return ImageInfoOrJumpRequest(true, kImage0Sum, kImage0Length, kVersion); },
     EngineTestAccess::kSendImageInfoOrJump,
     {3, 0xFE, 0xFF, 2},
     {0xBE, 0xEF, 0x84, 0xD6, 'V', 3, 0, 9},
     0x5A,
     true},
    {"JumpFromApplication",
     [] { return ImageInfoOrJumpRequest(false, kImage0Sum, kImage0Length, kVersion); },
     EngineTestAccess::kSendImageInfoOrJump,
     {3, 0xFE, 0xFF, 3},
     {},
     0x5A,
     false},
    {"Status",
     StatusRequest,
     EngineTestAccess::kSendStatusRequest,
     {3, 0xFE, 0xFF, 7},
     {},
     0x5A,
     false},
    {"Version",
     VersionRequest,
     EngineTestAccess::kSendVersionRequest,
     {3, 0xFE, 0xFF, 8},
     {},
     0x5A,
     false},
    {"EraseHasNoTrailer",
     [] { return EraseRequest(kImage0Length); },
     EngineTestAccess::kSendEraseRequest,
     {4, 0xFE, 0xFF, 4},
     {67},
     0,
     true},
    {"ChecksumHasNoTrailer",
     [] { return ChecksumRequest(kImage0Length); },
     EngineTestAccess::kSendChecksumRequest,
     {4, 0xFE, 0xFF, 5},
     {0x84, 0xD6},
     0,
     true},
    {"Chip1Prepare",
     Chip1PrepareRequest,
     EngineTestAccess::kSendChip1Prepare,
     {4, 0xFE, 0xFF, 9},
     {},
     0x5A,
     false},
    {"Chip1Enable",
     Chip1EnableRequest,
     EngineTestAccess::kSendChip1Enable,
     {4, 0xFE, 0xFF, 10},
     {},
     0x5A,
     false},
    {"Chip1Erase",
     Chip1EraseRequest,
     EngineTestAccess::kSendChip1Erase,
     {4, 0xFE, 0xFF, 12},
     {},
     0x5A,
     false},
    {"Chip1VerifyCarries32BitLength",
     [] { return Chip1VerifyRequest(kImage4Length); },
     EngineTestAccess::kSendChip1Verify,
     {4, 0xFE, 0xFF, 13},
     {0x00, 0x02, 0xF3, 0xDC},
     0x5A,
     false},
    {"Chip1End",
     Chip1EndRequest,
     EngineTestAccess::kSendChip1End,
     {4, 0xFE, 0xFF, 14},
     {},
     0x5A,
     false},
    {"Chip2Start",
     Chip2StartRequest,
     EngineTestAccess::kSendChip2Start,
     {4, 0xFE, 0xFF, 15},
     {},
     0x5A,
     false},
};

// Starts from an all-zero report, so each byte the row does not name must be zero. Comparing whole
// reports then catches a stray byte after the payload as well as a wrong one inside it.
IspReport Expected(const BuilderCase& c) {
  IspReport expected{};
  expected[0] = kReportId;
  std::copy(c.head.begin(), c.head.end(), expected.begin() + 1);
  std::copy(c.payload.begin(), c.payload.end(), expected.begin() + 5);
  expected[63] = c.trailer;
  return expected;
}

// The adapter answers a status request from its boot loader, as it does after the restart.
void TellBootLoader(EngineRig& rig) {
  // The mode is set through the engine's own reply handling and not written into its state, so the
  // builders are tested with the value a real answer would leave.
  rig.Deliver(test::StatusReply(true));
  // A failed ASSERT returns from this helper only. The calling test carries on with the records
  // uncleared.
  ASSERT_TRUE(rig.engine.View().ispMode);
  // Drops whatever the engine did on the status reply, so the caller can count from zero.
  rig.ClearRecords();
}

TEST(RequestLayouts, EachRequestHasItsBytes) {
  for (const BuilderCase& c : kBuilders) {
    SCOPED_TRACE(c.name);
    // No engine takes part here. A row that passes here but fails in the next test points to the
    // values or the mode the engine hands to the layout.
    EXPECT_EQ(c.layout(), Expected(c));
  }
}

// The builders send those bytes with the values of the bundle they serve, and the mode the
// adapter last reported.
TEST(RequestBuilders, EachSendsOneReportWithItsBytes) {
  for (const BuilderCase& c : kBuilders) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    // The lengths and the sum are replaced after the engine was built, so the builders must read
    // the bundle when they send. The image bytes can stay short because no builder in the table
    // reads them, and the version needs no change because the rig already holds V309.
    rig.bundle.imageLength[0] = kImage0Length;
    rig.bundle.imageLength[4] = kImage4Length;
    rig.bundle.image0Sum = kImage0Sum;
    rig.link.Attach();
    if (c.bootLoader) {
      TellBootLoader(rig);
    }
    (rig.engine.*c.send)();

    // Fatal, because the next check reads the first entry.
    ASSERT_EQ(rig.link.sent.size(), 1U);
    EXPECT_EQ(rig.link.sent[0], Expected(c));
    EXPECT_TRUE(rig.log.entries.empty());
  }
}

TEST(RequestBuilders, SendNothingAndSayNothingWhileNoAdapterIsSelected) {
  for (const BuilderCase& c : kBuilders) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    // The mode is reported before the adapter is selected, and the records are cleared on the way,
    // so the emptiness checks below cover the builder alone.
    if (c.bootLoader) {
      TellBootLoader(rig);
    }
    rig.link.Attach();
    // Only this flag is withdrawn after Attach, so the silence that follows is due to it and not
    // to a link that was never set up.
    rig.link.state.deviceFound = false;
    (rig.engine.*c.send)();
    EXPECT_TRUE(rig.link.calls.empty());
    EXPECT_TRUE(rig.log.entries.empty());
  }
}

// The link tells a failed write; the engine gives it its line in the log, after what was
// logged before the request, and leaves the update to its wait bounds.
TEST(RequestBuilders, ASendErrorTheLinkTellsIsLoggedAndTheUpdateGoesOn) {
  EngineRig rig;
  rig.DriveToMcuChecksum();
  // The state is compared with this value and not with a named one, because the rule is that a
  // send error leaves it as it was.
  const UpdateState before = rig.engine.View().updateState;
  rig.ClearRecords();
  // Two codes of different width show that the number is printed in lower-case hex without
  // padding: 0x1F becomes 0x1f and 0x48F becomes 0x48f.
  rig.engine.OnSendError(0x1F);
  rig.engine.OnSendError(0x48F);
  ASSERT_EQ(rig.log.entries.size(), 2U);
  EXPECT_EQ(rig.log.entries[0].text, "Send Error,Error Code is:0x1f\r\n");
  EXPECT_EQ(rig.log.entries[1].text, "Send Error,Error Code is:0x48f\r\n");
  EXPECT_EQ(rig.log.entries[0].colour, kLogBlack);
  EXPECT_EQ(rig.engine.View().updateState, before);
  EXPECT_TRUE(rig.outcomes.empty());
  EXPECT_TRUE(rig.ui.calls.empty());
}

TEST(RequestLayouts, EraseCountsStartedBlocksOfImage0InOneByte) {
  struct Row {
    const char* name;
    std::uint32_t length;
    std::uint8_t blocks;
  };
  // The count is the length divided by 512, rounded up: 512 bytes give 1 and 513 give 2. The
  // largest length whose count fits the byte is 255 * 512 = 130560.
  const Row rows[] = {
      {"Empty", 0, 0},
      {"OneByte", 1, 1},
      {"OneBlock", 512, 1},
      {"OneBlockAndOneByte", 513, 2},
      {"ThisRelease", 34006, 67},
      {"Exactly67Blocks", 512 * 67, 67},
      {"67BlocksAndOneByte", 512 * 67 + 1, 68},
      {"LargestThatFits", 130560, 255},
      {"OneByteMoreWrapsToZero", 130561, 0},
      {"257BlocksWrapToOne", 512 * 256 + 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const IspReport erase = EraseRequest(row.length);
    EXPECT_EQ(erase[5], row.blocks);
    // The byte after the count stays zero, so the count never spills into a second byte.
    EXPECT_EQ(erase[6], 0);
  }
}

// A slice: its length, its sequence number low byte first, the image's bytes, zeros up to the
// trailer.
TEST(RequestLayouts, SliceSequenceNumberIsLowByteFirst) {
  struct Row {
    const char* name;
    std::uint16_t sequence;
    std::size_t length;
    std::uint8_t low;
    std::uint8_t high;
  };
  // Sequence 256 is 0x0100 and goes out as 0x00, 0x01. Lengths and sums in the other requests go
  // the opposite way, high byte first, so the two orders must not be mixed up. Sequence 1 alone
  // would not show a number cut to one byte.
  const Row rows[] = {
      {"FirstFullSlice", 1, 59, 1, 0},
      {"Slice256Short", 256, 20, 0x00, 0x01},
      {"Slice257OneByte", 257, 1, 0x01, 0x01},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::uint8_t> data = test::PatternImage(row.length, 5);
    SliceReport expected{};
    expected[0] = kReportId;
    // The cast loses nothing, since a slice holds at most 59 bytes. They fill bytes 4 to 62 and
    // leave byte 63 to the trailer.
    expected[1] = static_cast<std::uint8_t>(row.length);
    expected[2] = row.low;
    expected[3] = row.high;
    std::copy(data.begin(), data.end(), expected.begin() + 4);
    expected[63] = kTrailer;
    EXPECT_EQ(SliceRequest(row.sequence, data), expected);
  }
}

TEST(IspReportTest, ValidReplyEchoesItsCommandAroundTheSignature) {
  struct Row {
    const char* name;
    std::array<std::uint8_t, 5> head;  // bytes 0 to 4
    bool valid;
  };
  // Each row between the valid ones and the last breaks one part of the head. In the all-zero row
  // the two command bytes do match, 0 and 0, so only the signature check rejects it; that is also
  // why an empty slice answer is no valid reply.
  const Row rows[] = {
      {"VersionReply", {0x00, 0x08, 0xFE, 0xFF, 0x08}, true},
      {"ReportIdIgnored", {0x02, 0x07, 0xFE, 0xFF, 0x07}, true},
      {"CommandsDiffer", {0x00, 0x08, 0xFE, 0xFF, 0x07}, false},
      {"Byte2NotFE", {0x00, 0x08, 0xFD, 0xFF, 0x08}, false},
      {"Byte3NotFF", {0x00, 0x08, 0xFE, 0xFE, 0x08}, false},
      {"SignatureSwapped", {0x00, 0x08, 0xFF, 0xFE, 0x08}, false},
      {"AllZero", {0, 0, 0, 0, 0}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IspReport report{};
    std::copy(row.head.begin(), row.head.end(), report.begin());
    EXPECT_EQ(IsValidReply(report), row.valid);
  }
}

}  // namespace
}  // namespace quellmark
