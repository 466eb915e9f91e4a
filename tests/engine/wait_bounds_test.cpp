// The engine's bounds on waiting: each wait of an update ends in one notice and Close, leaves
// the state for a late answer, and a lost arrival notice does not leave the wait for the boot
// loader parked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace quellmark {
namespace {

using test::EngineRig;
using test::Reply;
using test::SliceAnswer;
using test::StatusReply;
using test::SumReply;
using Texts = std::vector<std::string>;

const std::string kNotResponding =
    "\r\nThe Pelorix is not responding.\r\nPlease disconnect and then reconnect the Pelorix, and "
    "run the firmware update again.\r\n";

bool Armed(const EngineRig& rig, EngineTimer id, std::uint32_t ms) {
  const auto it = rig.ui.waitTimers.find(id);
  return it != rig.ui.waitTimers.end() && it->second == ms;
}

// A wait timer going off: like a window's, it is gone once it has fired.
void Fire(EngineRig& rig, EngineTimer id) {
  rig.ui.waitTimers.erase(id);
  rig.engine.OnTimer(TimerIdOf(id));
}

// A plan 1 update from the application, parked in the wait for the boot loader after JUMP_ISP.
void JumpedToBootLoader(EngineRig& rig) {
  rig.MakeReady(false);
  rig.engine.OnUpdate();
  ASSERT_EQ(rig.engine.View().updateState, UpdateState::kMcuWaitBootLoader);
}

// Chip 1's erase answered busy once.
void Chip1EraseBusy(EngineRig& rig) {
  rig.bundle.planCode = '3';
  rig.MakeReady(false);
  rig.engine.OnUpdate();
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, {0}));
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_ENABLE, {0}));
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_ERASE, {1}));
  ASSERT_EQ(rig.engine.View().updateState, UpdateState::kChip1EraseAnswer);
}

TEST(WaitBounds, EachWaitEndsInOneNoticeAndCloseWithTheStateKept) {
  struct Row {
    const char* name;
    std::function<void(EngineRig&)> arrange;
    EngineTimer timer;
    std::uint32_t boundMs;
    int firings;  // the boot loader's bound fires twice: first it starts scanning
    EndingReason why;
    UpdateState state;
  };
  const Row rows[] = {
      {"ChecksumUnanswered", [](EngineRig& rig) { rig.DriveToMcuChecksum(); },
       EngineTimer::kExchange, 10000, 1, EndingReason::kNoAnswer, UpdateState::kMcuChecksumAnswer},
      {"SliceUnanswered",
       [](EngineRig& rig) {
         rig.MakeReady(true);
         rig.engine.OnUpdate();
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
       },
       EngineTimer::kExchange, 10000, 1, EndingReason::kNoAnswer, UpdateState::kMcuImage},
      {"BootLoaderNeverBack", JumpedToBootLoader, EngineTimer::kStage, 15000, 2,
       EndingReason::kBootLoaderNotBack, UpdateState::kMcuWaitBootLoader},
      {"Chip1EraseBusyForever", Chip1EraseBusy, EngineTimer::kStage, 60000, 1,
       EndingReason::kChip1EraseBusy, UpdateState::kChip1EraseAnswer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    row.arrange(rig);
    ASSERT_TRUE(Armed(rig, row.timer, row.boundMs));
    EXPECT_FALSE(rig.ui.IsEnabled(ButtonId::kClose));
    rig.ClearRecords();
    for (int i = 0; i < row.firings; ++i) {
      EXPECT_TRUE(rig.outcomes.empty());
      Fire(rig, row.timer);
    }
    EXPECT_EQ(rig.LogTexts(), Texts{kNotResponding});
    EXPECT_TRUE(rig.ui.IsEnabled(ButtonId::kClose));
    ASSERT_EQ(rig.outcomes.size(), 1U);
    EXPECT_EQ(rig.outcomes[0].outcome, (UpdateOutcome{UpdateEnding::kNotResponding, row.why}));
    EXPECT_EQ(rig.engine.View().updateState, row.state);
    EXPECT_TRUE(rig.ui.waitTimers.empty());
  }
}

TEST(WaitBounds, ALateAnswerCarriesTheUpdateOnToItsEnding) {
  EngineRig rig;
  rig.DriveToMcuChecksum();
  Fire(rig, EngineTimer::kExchange);
  rig.ClearRecords();
  rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, rig.bundle.image0Sum));
  EXPECT_TRUE(rig.engine.View().updateDone);
  ASSERT_EQ(rig.outcomes.size(), 1U);
  EXPECT_EQ(rig.outcomes[0].outcome.ending, UpdateEnding::kUpdated);
  EXPECT_EQ(rig.resultFile.appends.size(), 1U);
  EXPECT_TRUE(rig.ui.waitTimers.empty());  // nothing is waited for once the update has ended
}

// An adapter that stalls, answers late and stalls again: each stall is told, not only the
// first, or the second would give Close back with nothing said.
TEST(WaitBounds, EveryStallAfterALateAnswerIsToldAgain) {
  EngineRig rig;
  rig.MakeReady(true);
  rig.engine.OnUpdate();
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));  // the first slice of image 0 is out
  for (int stall = 1; stall <= 2; ++stall) {
    SCOPED_TRACE(stall);
    ASSERT_TRUE(Armed(rig, EngineTimer::kExchange, 10000));
    rig.ClearRecords();
    Fire(rig, EngineTimer::kExchange);
    EXPECT_EQ(rig.LogTexts(), Texts{kNotResponding});
    EXPECT_TRUE(rig.ui.IsEnabled(ButtonId::kClose));
    ASSERT_EQ(rig.outcomes.size(), 1U);
    EXPECT_EQ(rig.outcomes[0].outcome.ending, UpdateEnding::kNotResponding);
    rig.Deliver(SliceAnswer());  // late: the next request goes out under a bound of its own
    ASSERT_EQ(rig.link.sent.size(), 1U);
  }
}

TEST(WaitBounds, EveryAnswerRenewsTheExchangeBoundButBusyErasesDoNotRenewTheirOwn) {
  EngineRig rig;
  Chip1EraseBusy(rig);
  rig.ui.waitTimers.erase(EngineTimer::kExchange);
  rig.ui.waitTimers[EngineTimer::kStage] = 1;  // to see whether the stage bound is armed again
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_ERASE, {1}));
  EXPECT_TRUE(Armed(rig, EngineTimer::kExchange, 10000));
  EXPECT_TRUE(Armed(rig, EngineTimer::kStage, 1));
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_ERASE, {0}));  // erased: slices follow
  EXPECT_EQ(rig.ui.waitTimers.count(EngineTimer::kStage), 0U);
  EXPECT_TRUE(Armed(rig, EngineTimer::kExchange, 10000));
}

// The adapter's arrival notice is lost: half way through the bound the wait starts scanning
// every 2 s, quietly, and the update goes on as soon as the boot loader is found.
TEST(WaitBounds, ALostArrivalIsMadeUpForByScanningEveryTwoSeconds) {
  EngineRig rig;
  JumpedToBootLoader(rig);
  rig.link.state.deviceFound = false;
  rig.engine.OnAdapterRemoved();
  rig.ClearRecords();

  Fire(rig, EngineTimer::kStage);
  EXPECT_TRUE(Armed(rig, EngineTimer::kStage, 15000));
  EXPECT_EQ(rig.ui.calls, (Texts{"KillScanTimer", "SetScanTimer 2000"}));

  rig.ui.calls.clear();
  rig.engine.OnTimer(1);  // nothing there yet
  EXPECT_TRUE(rig.log.entries.empty());
  EXPECT_EQ(rig.ui.calls.back(), "SetScanTimer 2000");
  EXPECT_TRUE(rig.link.sent.empty());

  rig.link.openDevice = [](HidLinkState& state) {
    state.deviceFound = true;
    state.readOpen = true;
    state.writeOpen = true;
    return 1;
  };
  rig.ui.calls.clear();
  rig.engine.OnTimer(1);
  EXPECT_EQ(rig.link.SentDescribed(), Texts{"STATUS"});
  rig.Deliver(StatusReply(true));
  EXPECT_EQ(rig.link.SentDescribed(), (Texts{"STATUS", "ERASE"}));
  EXPECT_EQ(rig.engine.View().updateState, UpdateState::kMcuEraseAnswer);
  EXPECT_EQ(rig.ui.waitTimers.count(EngineTimer::kStage), 0U);
  EXPECT_TRUE(Armed(rig, EngineTimer::kExchange, 10000));
  EXPECT_TRUE(rig.log.entries.empty());
  EXPECT_TRUE(rig.outcomes.empty());
}

TEST(WaitBounds, NothingIsBoundedWhileNoUpdateIsUnderWay) {
  EngineRig rig;
  rig.MakeReady(false);
  rig.Deliver(StatusReply(false));  // the version request goes out while idle
  EXPECT_TRUE(rig.ui.waitTimers.empty());
  rig.ClearRecords();
  rig.engine.OnTimer(
      TimerIdOf(EngineTimer::kExchange));  // a firing already queued when an update ended
  EXPECT_TRUE(rig.log.entries.empty());
  EXPECT_TRUE(rig.outcomes.empty());
}

TEST(DeviceNotices, AFailedRegistrationIsLoggedOnce) {
  EngineRig rig;
  rig.engine.OnDeviceNoticesUnavailable();
  rig.engine.OnDeviceNoticesUnavailable();
  EXPECT_EQ(rig.LogTexts(), Texts{"\r\nDevice notifications could not be registered.\r\n"});
}

}  // namespace
}  // namespace quellmark
