// Every way an update ends reaches the front end once, as one value, after the engine has
// stored the state it ends in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace quellmark {
namespace {

using test::EngineRig;
using test::Reply;
using test::StatusReply;
using test::SumReply;

// "ending/why@state", so that a failing row shows what was told and when.
std::vector<std::string> Told(const EngineRig& rig) {
  std::vector<std::string> told;
  // Entries keep the order in which the rig recorded them, and none are merged, so an outcome told
  // twice shows up as two strings and fails the comparison.
  for (const EngineRig::Told& t : rig.outcomes) {
    told.push_back(std::to_string(static_cast<int>(t.outcome.ending)) + "/" +
                   std::to_string(static_cast<int>(t.outcome.why)) + "@" +
                   std::to_string(static_cast<int>(t.state)));
  }
  return told;
}

// Builds the same "ending/why@state" text as Told, from the same integer casts. The two formats
// must change together, or every row that expects an outcome fails.
std::string Expect(UpdateEnding ending, EndingReason why, UpdateState state) {
  return std::to_string(static_cast<int>(ending)) + "/" + std::to_string(static_cast<int>(why)) +
         "@" + std::to_string(static_cast<int>(state));
}

// Plays the adapter's side from the status reply on: boot loader running, erase succeeded (status
// byte 0), each slice answered, then `sum` as the checksum read back. The engine accepts each
// answer only in its own step, so the order matters.
void FinishMicrocontroller(EngineRig& rig, std::uint16_t sum) {
  rig.Deliver(StatusReply(true));
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
  rig.AnswerSlices();
  rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, sum));
}

// Chip 1 flashed and verified with `verifySum`, then the microcontroller to its checksum.
void Chip1ThenMicrocontroller(EngineRig& rig, std::uint16_t verifySum) {
  rig.DriveToChip1Image();
  rig.AnswerSlices();
  // A wrong sum here does not stop the run: the engine goes on to the microcontroller and reports
  // the mismatch only at the end.
  rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHIP1_VERIFY, verifySum));
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_END));
  // The microcontroller's sum always matches, so a failed ending from this helper can only come
  // from `verifySum`.
  FinishMicrocontroller(rig, rig.bundle.image0Sum);
}

TEST(UpdateOutcome, EachEndingIsToldOnceWithItsReason) {
  constexpr auto kFailed = UpdateEnding::kFailed;
  const std::string updated =
      Expect(UpdateEnding::kUpdated, EndingReason::kNone, UpdateState::kEnded);
  struct Row {
    const char* name;
    std::function<void(EngineRig&)> drive;
    std::vector<std::string> told;
  };
  // Each row drives a fresh rig to an ending and lists all that must be told, in order. An empty
  // list means that nothing may be told at all.
  const Row rows[] = {
      {"Updated",
       [](EngineRig& rig) {
         rig.DriveToMcuChecksum();
         rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, rig.bundle.image0Sum));
       },
       {updated}},
      {"MicrocontrollerChecksumDiffers",
       [](EngineRig& rig) {
         rig.DriveToMcuChecksum();
         // Flipping the lowest bit gives a sum that differs whatever the image's own sum is:
         // 0x1234 would become 0x1235, and 0x1235 would become 0x1234.
         rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, rig.bundle.image0Sum ^ 1U));
       },
       {Expect(kFailed, EndingReason::kMcuChecksumMismatch, UpdateState::kEnded)}},
      {"MicrocontrollerEraseError",
       [](EngineRig& rig) {
         // With the boot loader already running, OnUpdate goes straight to the erase, so its
         // answer can be delivered without a status reply first. Status byte 1 is the failure.
         rig.MakeReady(true);
         rig.engine.OnUpdate();
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {1}));
       },
       {Expect(kFailed, EndingReason::kMcuEraseError, UpdateState::kEnded)}},
      {"Chip1FlashError",
       [](EngineRig& rig) {
         // Plan '3' begins with chip 1, so the first answer after OnUpdate is the one to
         // CHIP1_PREPARE, even though the adapter is not in its boot loader.
         rig.bundle.planCode = '3';
         rig.MakeReady(false);
         rig.engine.OnUpdate();
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, {1}));
       },
       {Expect(kFailed, EndingReason::kChip1FlashError, UpdateState::kEnded)}},
      // The microcontroller is still brought up to date; the ending comes after it.
      {"Chip1FailedVerification",
       [](EngineRig& rig) { Chip1ThenMicrocontroller(rig, rig.bundle.image4Sum ^ 1U); },
       {Expect(kFailed, EndingReason::kChip1ChecksumMismatch, UpdateState::kEnded)}},
      {"Chip1Verified",
       [](EngineRig& rig) { Chip1ThenMicrocontroller(rig, rig.bundle.image4Sum); },
       {updated}},
      {"Chip1FailureDoesNotTaintTheNextUpdate",
       [](EngineRig& rig) {
         Chip1ThenMicrocontroller(rig, rig.bundle.image4Sum ^ 1U);
         // The same rig runs a second update. Being in boot loader mode lets it start at the
         // microcontroller's erase, so chip 1 is not flashed again and only a leftover mismatch
         // from the first run could make this one fail.
         EngineTestAccess::State(rig.engine).ispMode = true;
         rig.engine.OnUpdate();
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
         rig.AnswerSlices();
         rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, rig.bundle.image0Sum));
       },
       {Expect(kFailed, EndingReason::kChip1ChecksumMismatch, UpdateState::kEnded), updated}},
      {"ImageUnreadable",
       [](EngineRig& rig) {
         // The length now claims 10 bytes more than the file holds, so the slices run past its end
         // and the read fails before any verification.
         rig.bundle.imageLength[4] += 10;  // image 4 is last in the file
         rig.DriveToChip1Image();
         rig.AnswerSlices();
       },
       {Expect(kFailed, EndingReason::kImageUnreadable, UpdateState::kEnded)}},
      {"RemovedMidTransfer",
       [](EngineRig& rig) {
         rig.MakeReady(true);
         rig.engine.OnUpdate();
         // The successful erase puts the first slice in flight, so the removal interrupts a
         // running transfer. The state told is kIdle, not kEnded as for the other failures.
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
         rig.engine.OnAdapterRemoved();
       },
       {Expect(kFailed, EndingReason::kAdapterRemoved, UpdateState::kIdle)}},
      {"RemovedWhileIdle",
       [](EngineRig& rig) { rig.engine.OnAdapterRemoved(); },
       {Expect(UpdateEnding::kAdapterGone, EndingReason::kNone, UpdateState::kIdle)}},
      {"RemovedForTheRestartIntoTheBootLoader",
       [](EngineRig& rig) {
         // From the application, OnUpdate sends the adapter into its boot loader and waits for it.
         // The adapter drops off the bus on the way, so this removal is part of the update and
         // must not be told as an ending.
         rig.MakeReady(false);
         rig.engine.OnUpdate();
         rig.engine.OnAdapterRemoved();
       },
       {}},
      {"RemovedAfterTheEnd",
       [](EngineRig& rig) {
         rig.MakeReady(true);
         rig.engine.OnUpdate();
         // The failed erase ends the update. The removal that follows must add neither
         // kAdapterRemoved nor kAdapterGone, so one entry remains.
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {1}));
         rig.engine.OnAdapterRemoved();
       },
       {Expect(kFailed, EndingReason::kMcuEraseError, UpdateState::kEnded)}},
      {"AlreadyCurrent",
       [](EngineRig& rig) {
         // This row and "Older" rest on the rig's own bundle version: V309 counts as current,
         // while V308 is old enough to be offered.
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_DEVICE_VERSION, {'V', 3, 0, 9}));
       },
       {Expect(UpdateEnding::kNothingToDo, EndingReason::kNone, UpdateState::kIdle)}},
      {"OtherPdChip",
       [](EngineRig& rig) {
         // The last digit is older, but the first digit, 4, names another PD chip, and that
         // settles it before age is looked at.
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_DEVICE_VERSION, {'V', 4, 0, 8}));
       },
       {Expect(UpdateEnding::kNothingToDo, EndingReason::kNone, UpdateState::kIdle)}},
      // Offered: the user has yet to answer, so nothing has ended.
      {"Older",
       [](EngineRig& rig) {
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_DEVICE_VERSION, {'V', 3, 0, 8}));
       },
       {}},
      {"FrontEndEndings",
       [](EngineRig& rig) {
         // Neither call needs an update under way. Both endings are told from kIdle on one rig,
         // which also shows that the first does not swallow the second.
         rig.engine.OnUpdateDeclined();
         rig.engine.GiveUpWaiting();
       },
       {Expect(UpdateEnding::kDeclined, EndingReason::kNone, UpdateState::kIdle),
        Expect(UpdateEnding::kNotResponding, EndingReason::kNoAnswer, UpdateState::kIdle)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    row.drive(rig);
    // Comparing whole lists catches a missing, repeated or reordered outcome as well as a wrong
    // one.
    EXPECT_EQ(Told(rig), row.told);
  }
}

}  // namespace
}  // namespace quellmark
