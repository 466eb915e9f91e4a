// The bytes of every request, and the reply test.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace quellmark {
namespace {

using test::EngineRig;

struct BuilderCase {
  const char* name;
  void (UpdateEngine::*send)();
  std::vector<std::uint8_t> head;     // bytes 1 to 4
  std::vector<std::uint8_t> payload;  // from byte 5 on; zero after it
  std::uint8_t trailer;               // byte 63
  bool ispMode;
};

// Image 0 of this release's length (34,006 = 0x84D6) with sum 0xBEEF, image 4 of 193,500 bytes
// (0x0002F3DC), version V309.
const BuilderCase kBuilders[] = {
    {"ImageInfoInBootLoader",
     &UpdateEngine::SendImageInfoOrJump,
     {3, 0xFE, 0xFF, 2},
     {0xBE, 0xEF, 0x84, 0xD6, 'V', 3, 0, 9},
     0x5A,
     true},
    {"JumpFromApplication",
     &UpdateEngine::SendImageInfoOrJump,
     {3, 0xFE, 0xFF, 3},
     {},
     0x5A,
     false},
    {"Status", &UpdateEngine::SendStatusRequest, {3, 0xFE, 0xFF, 7}, {}, 0x5A, false},
    {"Version", &UpdateEngine::SendVersionRequest, {3, 0xFE, 0xFF, 8}, {}, 0x5A, false},
    {"EraseHasNoTrailer", &UpdateEngine::SendEraseRequest, {4, 0xFE, 0xFF, 4}, {67}, 0, true},
    {"ChecksumHasNoTrailer",
     &UpdateEngine::SendChecksumRequest,
     {4, 0xFE, 0xFF, 5},
     {0x84, 0xD6},
     0,
     true},
    {"Chip1Prepare", &UpdateEngine::SendChip1Prepare, {4, 0xFE, 0xFF, 9}, {}, 0x5A, false},
    {"Chip1Enable", &UpdateEngine::SendChip1Enable, {4, 0xFE, 0xFF, 10}, {}, 0x5A, false},
    {"Chip1Erase", &UpdateEngine::SendChip1Erase, {4, 0xFE, 0xFF, 12}, {}, 0x5A, false},
    {"Chip1VerifyCarries32BitLength",
     &UpdateEngine::SendChip1Verify,
     {4, 0xFE, 0xFF, 13},
     {0x00, 0x02, 0xF3, 0xDC},
     0x5A,
     false},
    {"Chip1End", &UpdateEngine::SendChip1End, {4, 0xFE, 0xFF, 14}, {}, 0x5A, false},
    {"Chip2Start", &UpdateEngine::SendChip2Start, {4, 0xFE, 0xFF, 15}, {}, 0x5A, false},
};

void UseReleaseLengths(EngineRig& rig) {
  rig.bundle.imageLength[0] = 34006;
  rig.bundle.imageLength[4] = 193500;
  rig.bundle.image0Sum = 0xBEEF;
}

TEST(RequestBuilders, EachSendsOneReportWithItsBytes) {
  for (const BuilderCase& c : kBuilders) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    UseReleaseLengths(rig);
    rig.link.Attach();
    EngineTestAccess::State(rig.engine).ispMode = c.ispMode;
    (rig.engine.*c.send)();

    IspReport expected{};
    expected[0] = kReportId;
    std::copy(c.head.begin(), c.head.end(), expected.begin() + 1);
    std::copy(c.payload.begin(), c.payload.end(), expected.begin() + 5);
    expected[63] = c.trailer;
    ASSERT_EQ(rig.link.sent.size(), 1U);
    EXPECT_EQ(rig.link.sent[0], expected);
    EXPECT_TRUE(rig.log.entries.empty());
  }
}

TEST(RequestBuilders, SendNothingAndSayNothingWhileNoAdapterIsSelected) {
  for (const BuilderCase& c : kBuilders) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    rig.link.Attach();
    rig.link.state.deviceFound = false;
    EngineTestAccess::State(rig.engine).ispMode = c.ispMode;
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
  const UpdateState before = rig.engine.View().updateState;
  rig.ClearRecords();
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

TEST(RequestBuilders, EraseCountsStartedBlocksOfImage0InOneByte) {
  struct Row {
    const char* name;
    std::uint32_t length;
    std::uint8_t blocks;
  };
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
    EngineRig rig;
    rig.link.Attach();
    rig.bundle.imageLength[0] = row.length;
    rig.engine.SendEraseRequest();
    ASSERT_EQ(rig.link.sent.size(), 1U);
    EXPECT_EQ(rig.link.sent[0][5], row.blocks);
    EXPECT_EQ(rig.link.sent[0][6], 0);
  }
}

TEST(IspReportTest, ValidReplyEchoesItsCommandAroundTheSignature) {
  struct Row {
    const char* name;
    std::array<std::uint8_t, 5> head;  // bytes 0 to 4
    bool valid;
  };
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
