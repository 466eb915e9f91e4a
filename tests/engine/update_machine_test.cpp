// The update state machine driven through its entry points, with the adapter's answers built
// by hand: whole runs per plan, every way an update ends, and the changes from outside.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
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
using Progress = test::FakeEngineUi::Progress;

// One string, because the engine logs the whole ending as a single entry and the tests compare
// entry by entry. Its V309 is the bundle's version: in the whole run below the adapter itself had
// reported V308.
constexpr const char* kSuccess =
    "The firmware update was successful.\r\nDevice Version:V309\r\nPlease disconnect and then "
    "reconnect the Pelorix for the firmware changes to take effect.\r\n";
constexpr const char* kRemovedMidUpdate = "The firmware update has failed. Error: 0xFFFF.\r\n";
constexpr const char* kConnected = "\r\nThe Pelorix is connected.\r\n";
// The order counts, since the recorded calls are compared as a sequence. A click that starts an
// update makes these three calls last, after any change to the bar.
const Texts kOnUpdateDisables = {"Disable Update", "Disable ScanDevices", "Disable Close"};

void ExpectAllBlack(const EngineRig& rig) {
  for (const auto& entry : rig.log.entries) {
    EXPECT_EQ(entry.colour, kLogBlack) << entry.text;
  }
}

// The last of `texts`, without undefined behaviour when a fault left it empty.
std::string Last(const Texts& texts) { return texts.empty() ? "(nothing)" : texts.back(); }

// Installed as the link's open hook, it lets a scan succeed each time it runs: at the start, and
// again after the restart has cleared the same three flags.
int AlwaysFinds(HidLinkState& s) {
  s.deviceFound = s.readOpen = s.writeOpen = true;
  return 1;
}

TEST(OnUpdate, DoesNothingBeforeAScanFoundTheAdapterReady) {
  EngineRig rig;
  // The adapter is attached, but deviceReady, which MakeReady would set, is still false. That
  // alone must keep the click from logging, touching a button, calling the link or leaving idle.
  rig.link.Attach();
  rig.engine.OnUpdate();
  EXPECT_TRUE(rig.log.entries.empty());
  EXPECT_TRUE(rig.ui.calls.empty());
  EXPECT_TRUE(rig.link.calls.empty());
  EXPECT_EQ(rig.engine.View().updateState, UpdateState::kIdle);
}

TEST(OnUpdate, FirstStepFollowsTheBootLoaderBitThenThePlan) {
  struct Row {
    const char* name;
    bool bootLoader;
    char plan;
    UpdateState state;  // after the first step
    Texts log;
    Texts sent;
    Texts ui;  // before the three buttons are disabled
  };
  // The boot loader row carries plan '2' on purpose: it must erase and not start chip 2, which
  // shows that the mode is looked at before the plan. The '7' row gives the same result as '1', so
  // an unknown code falls back to the microcontroller's update.
  const Row rows[] = {
      {"BootLoaderErasesWhateverThePlan",
       true,
       '2',
       UpdateState::kMcuEraseAnswer,
       {"Updating...\r\n"},
       {"ERASE"},
       {}},
      {"Plan1RestartsIntoTheBootLoader",
       false,
       '1',
       UpdateState::kMcuWaitBootLoader,
       {"Updating...\r\n"},
       {"JUMP_ISP"},
       {"Bar gold"}},
      {"Plan2StartsWithChip2",
       false,
       '2',
       UpdateState::kChip2File1Start,
       {"Updating...\r\n"},
       {"CHIP2_START"},
       {}},
      {"Plan3StartsWithChip1",
       false,
       '3',
       UpdateState::kChip1PrepareAnswer,
       {"Updating...\r\n", "WORK_PREPARE..\r\n"},
       {"CHIP1_PREPARE"},
       {"Bar gold"}},
      {"AnyOtherPlanMicrocontrollerAlone",
       false,
       '7',
       UpdateState::kMcuWaitBootLoader,
       {"Updating...\r\n"},
       {"JUMP_ISP"},
       {"Bar gold"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    rig.bundle.planCode = row.plan;
    rig.MakeReady(row.bootLoader);
    rig.engine.OnUpdate();
    EXPECT_EQ(rig.LogTexts(), row.log);
    EXPECT_EQ(rig.link.SentDescribed(), row.sent);
    // Joins the row's own bar change and the three disables in the order the engine makes them.
    Texts ui = row.ui;
    ui.insert(ui.end(), kOnUpdateDisables.begin(), kOnUpdateDisables.end());
    EXPECT_EQ(rig.ui.calls, ui);
    // No answer has been delivered yet, so this is the state in which the engine waits for the
    // reply to its first request.
    EXPECT_EQ(rig.engine.View().updateState, row.state);
  }
}

// Plan '1' from an adapter running its application: detection, the offer, the restart into the
// boot loader with the adapter leaving and coming back, image 0, the checksum and the result.
TEST(MicrocontrollerUpdate, WholeRunThroughTheRestartIntoTheBootLoader) {
  EngineRig rig;
  rig.link.state.threadsStarted = true;
  // Without this hook, neither the first scan nor the one after the restart would find the
  // adapter.
  rig.link.openDevice = AlwaysFinds;

  // The scan asks for the status. The application's answer brings the version request, and V308
  // being older than the bundle's V309 brings the offer that makes the click count.
  rig.engine.ScanDevices();
  rig.Deliver(StatusReply(false));
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_DEVICE_VERSION, {'V', 3, 0, 8}));
  rig.engine.OnUpdate();
  ASSERT_EQ(rig.engine.View().updateState, UpdateState::kMcuWaitBootLoader);

  // The link's flags are cleared first, so the engine handles the removal with the adapter already
  // gone. In this state the removal belongs to the restart and does not fail the update.
  rig.link.state.deviceFound = rig.link.state.readOpen = rig.link.state.writeOpen = false;
  rig.engine.OnAdapterRemoved();
  // The arrival only arms the 8000 timer. Firing it by hand runs the second scan, whose status
  // request is the second STATUS in the list below. The boot loader's answer to it then starts the
  // erase.
  rig.engine.OnHidArrival();
  rig.engine.OnTimer(1);
  rig.Deliver(StatusReply(true));
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
  // Image 0 has 100 bytes, so it goes out as 59 and 41. The answer to the second slice brings the
  // checksum request, which is no slice and stops the loop.
  rig.AnswerSlices();
  // The matching sum ends the update as successful.
  rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, rig.bundle.image0Sum));
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_IMAGE_INFO));  // its answer finds the update over

  EXPECT_EQ(rig.LogTexts(), (Texts{kConnected, "File version: V309\r\n", "Device version: V308\r\n",
                                   "Please click the ''Update'' button to continue.\r\n",
                                   "Updating...\r\n", "\r\n", kSuccess}));
  ExpectAllBlack(rig);
  EXPECT_EQ(rig.link.SentDescribed(),
            (Texts{"STATUS", "VERSION", "JUMP_ISP", "STATUS", "ERASE", "slice#1:59", "slice#2:41",
                   "CHECKSUM", "IMAGE_INFO"}));
  // The first Disable Update comes from the scan, before any version is known; the three calls
  // after it are the offer. Each progress text is the byte count padded to six characters,
  // followed by the percentage of 100 bytes.
  EXPECT_EQ(rig.ui.calls,
            (Texts{"Disable Update", "Bar 0", "Show Update", "Enable Update",             // offer
                   "Bar gold", "Disable Update", "Disable ScanDevices", "Disable Close",  // Update
                   "Disable Update",                                                      // removal
                   "KillScanTimer", "SetScanTimer 8000", "KillScanTimer", "Disable Update",  // back
                   "Bar 0", "Progress '     0' 0", "Progress '    59' 59", "Progress '   100' 100",
                   "Bar green", "Enable Close"}));
  EXPECT_EQ(rig.resultFile.created, Texts{"/srv/public/Corvane/"});
  EXPECT_EQ(rig.resultFile.appends, (std::vector<test::FakeResultFile::Append>{
                                        {"/srv/public/Corvane/", "PelorixFW.txt", "V309"}}));
  EXPECT_EQ(rig.engine.View().updateState, UpdateState::kEnded);
  // Set by the successful ending alone: the failing endings below reach kEnded too, but leave it
  // false.
  EXPECT_TRUE(rig.engine.View().updateDone);
  // IMAGE_INFO in the successful ending tells the boot loader what it now holds.
  ASSERT_FALSE(rig.link.sent.empty());
  // Both values go high byte first: the sum in bytes 5 and 6, the length in bytes 7 and 8. The
  // length is that of the rig's image 0.
  const IspReport& info = rig.link.sent.back();
  EXPECT_EQ(info[5] << 8 | info[6], rig.bundle.image0Sum);
  EXPECT_EQ(info[7] << 8 | info[8], 100);
}

TEST(MicrocontrollerUpdate, UnrecordableResultIsToldAndTheEndingGoesOn) {
  EngineRig rig;
  rig.resultFile.appendSucceeds = false;
  rig.DriveToMcuChecksum();
  rig.ClearRecords();
  rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, rig.bundle.image0Sum));

  // The success text still comes first and the complaint follows as an entry of its own. By then
  // the checksum has matched, so a file that cannot be written must not turn the update into a
  // failed one or hold back IMAGE_INFO.
  EXPECT_EQ(rig.LogTexts(), (Texts{kSuccess,
                                   "The firmware version could not be recorded in "
                                   "/srv/public/Corvane/PelorixFW.txt.\r\n"}));
  EXPECT_EQ(rig.link.SentDescribed(), Texts{"IMAGE_INFO"});
  EXPECT_TRUE(rig.engine.View().updateDone);
  EXPECT_EQ(rig.engine.View().updateState, UpdateState::kEnded);
  EXPECT_TRUE(rig.ui.IsEnabled(ButtonId::kClose));
}

// The slices' answers are not valid replies; each still brings the next slice.
TEST(Chip2Update, SendsBothFilesThenRestartsTheMicrocontroller) {
  EngineRig rig;  // image 1 is 70 bytes, image 2 60
  rig.bundle.planCode = '2';
  rig.MakeReady(false);
  rig.engine.OnUpdate();
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP2_START));
  // One call runs through both files, because the answer that ends the first file also brings the
  // first slice of the second. It stops at JUMP_ISP, which carries the signature and so does not
  // count as a slice.
  rig.AnswerSlices();

  EXPECT_EQ(rig.LogTexts(),
            (Texts{"Updating...\r\n", "Chip 2 File 1/2 :     70 BYTES\r\n", "File 1/2 End\r\n",
                   "File 2/2 :     60 BYTES\r\n", "File 2/2 End, ISP Chip 2 FINISH"}));
  // The sequence number starts again at 1 for the second file. The cuts are 70 = 59 + 11 and 60 =
  // 59 + 1.
  EXPECT_EQ(rig.link.SentDescribed(), (Texts{"CHIP2_START", "slice#1:59", "slice#2:11",
                                             "slice#1:59", "slice#2:1", "JUMP_ISP"}));
  // Percentages are rounded down: 59 of 70 is 84.3 and shows as 84, 59 of 60 is 98.3 and shows as
  // 98. The second file shows Wait... where the first shows its zero count.
  EXPECT_EQ(rig.ui.progress, (std::vector<Progress>{{"     0", 0},
                                                    {"    59", 84},
                                                    {"    70", 100},
                                                    {"Wait...", 0},
                                                    {"    59", 98},
                                                    {"     60\r\n", 100}}));
  // Keeps only the bar's own calls, since the same record also holds the buttons and the progress
  // texts.
  Texts bar;
  for (const std::string& call : rig.ui.calls) {
    if (call.starts_with("Bar")) {
      bar.push_back(call);
    }
  }
  // The click gives no bar change under plan '2', so the first gold belongs to the transfer. The
  // last one comes with the restart request, as it does under plan '1'.
  EXPECT_EQ(bar, (Texts{"Bar gold", "Bar 0", "Bar 0", "Bar gold"}));
  EXPECT_EQ(rig.engine.View().updateState, UpdateState::kMcuWaitBootLoader);
}

TEST(Chip2Update, EmptyFirstFileRunsOnIntoTheSecondInOneStep) {
  test::Images images = test::SmallImages();
  images[1].clear();
  EngineRig rig(images);
  rig.bundle.planCode = '2';
  rig.MakeReady(false);
  rig.engine.OnUpdate();
  rig.ClearRecords();
  // A single answer must carry the engine through the whole first file. With no slice sent for it,
  // no further answer would arrive to move the update on.
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP2_START));

  EXPECT_EQ(rig.LogTexts(), (Texts{"Chip 2 File 1/2 :      0 BYTES\r\n", "File 1/2 End\r\n",
                                   "File 2/2 :     60 BYTES\r\n"}));
  EXPECT_EQ(rig.link.SentDescribed(), Texts{"slice#1:59"});
  // An empty file counts as complete, 100 percent, so its zero length is never used as a divisor.
  EXPECT_EQ(rig.ui.progress, (std::vector<Progress>{{"     0", 100}, {"Wait...", 0}}));
}

TEST(Chip2Update, SecondFileShowsWaitUntilItsFirstPercent) {
  test::Images images = test::SmallImages();
  images[1].clear();
  // One percent of 262144 bytes is 2621.44. After 44 slices 2596 bytes are out, still 0 percent;
  // after 45 it is 2655, the first count to show as 1.
  images[2] = test::PatternImage(262144, 2);
  EngineRig rig(images);
  rig.bundle.planCode = '2';
  rig.MakeReady(false);
  rig.engine.OnUpdate();
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP2_START));
  // Starts at 2 because the answer to CHIP2_START already brought slice 1. The 45 answers bring
  // slices 2 to 46.
  for (int k = 2; k <= 46; ++k) {
    rig.Deliver(SliceAnswer());
  }
  rig.ui.progress.erase(rig.ui.progress.begin());  // the end of the empty first file
  // Fatal, because the checks below index up to the 46th entry. Entry k shows the bytes sent
  // before slice k, so the first 45 still say Wait... and the last shows 45 * 59 = 2655.
  ASSERT_EQ(rig.ui.progress.size(), 46U);
  for (std::size_t k = 1; k <= 45; ++k) {
    EXPECT_EQ(rig.ui.progress[k - 1], (Progress{"Wait...", 0})) << "before slice " << k;
  }
  EXPECT_EQ(rig.ui.progress[45], (Progress{"  2655", 1}));
}

TEST(Chip1Update, PollsTheEraseOncePerBusyAnswerWithoutAWord) {
  EngineRig rig;
  rig.bundle.planCode = '3';
  rig.MakeReady(false);
  rig.engine.OnUpdate();
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, {0}));
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_ENABLE, {0}));
  EXPECT_EQ(Last(rig.LogTexts()), "Chip 1 Erasing...\r\n");
  // The answer to the enable request has already sent the first erase request. Clearing here
  // leaves only the repeats to be counted.
  rig.ClearRecords();

  for (int busy = 0; busy < 3; ++busy) {
    // Result 1 means still busy: the engine sends the same request again and stays in its state.
    // Three busy answers give exactly three requests, and none of them reaches the log.
    rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_ERASE, {1}));
  }
  EXPECT_EQ(rig.link.SentDescribed(), (Texts{"CHIP1_ERASE", "CHIP1_ERASE", "CHIP1_ERASE"}));
  EXPECT_TRUE(rig.log.entries.empty());
  EXPECT_EQ(rig.engine.View().updateState, UpdateState::kChip1EraseAnswer);

  // Result 0 ends the polling and sends the first slice in the same step.
  rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_ERASE, {0}));
  EXPECT_EQ(rig.LogTexts(), Texts{"\r\n"});
  EXPECT_EQ(Last(rig.link.SentDescribed()), "slice#1:59");
  EXPECT_EQ(rig.engine.View().updateState, UpdateState::kChip1Image);
}

// Verified or not, chip 1 is closed and the microcontroller's update follows.
TEST(Chip1Update, VerifyIsReportedAndTheMicrocontrollerFollows) {
  struct Row {
    const char* name;
    std::uint16_t answered;
    Texts log;
  };
  // When the sums differ, the line gives the adapter's sum first and the bundle's after it. Both
  // rows go on to CHIP1_END, so a mismatch here does not stop the update at once; the failure is
  // told at its end.
  const Row rows[] = {
      {"ChecksumMatches", 0xBEEF, {"Chip 1 Checksum pass, ISP Success!\r\n"}},
      {"ChecksumDiffers", 0x1234, {"Chip 1 checksum cul:  1234 ,   beef\r\n", "ISP false!\r\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    rig.DriveToChip1Image();
    rig.AnswerSlices();
    ASSERT_EQ(Last(rig.link.SentDescribed()), "CHIP1_VERIFY");
    EXPECT_EQ(Last(rig.LogTexts()), "Verify..\r\n");
    // Changed only after the transfer. The engine compares with the bundle's value when the answer
    // arrives, so the table can use a fixed sum whatever the image's bytes add up to.
    rig.bundle.image4Sum = 0xBEEF;
    rig.ClearRecords();

    rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHIP1_VERIFY, row.answered));
    EXPECT_EQ(rig.LogTexts(), row.log);
    EXPECT_EQ(rig.link.SentDescribed(), Texts{"CHIP1_END"});
    EXPECT_EQ(rig.engine.View().updateState, UpdateState::kMcuStart);

    // This answer carries no result byte and needs none: its arrival is what starts the
    // microcontroller's part. The records are not cleared in between, so CHIP1_END still stands
    // before JUMP_ISP.
    rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_END));
    EXPECT_EQ(rig.link.SentDescribed(), (Texts{"CHIP1_END", "JUMP_ISP"}));
    EXPECT_EQ(rig.ui.calls, Texts{"Bar gold"});
    EXPECT_EQ(rig.engine.View().updateState, UpdateState::kMcuWaitBootLoader);
  }
}

TEST(UpdateEndings, EachFailureIsToldAndEndsTheUpdate) {
  struct Row {
    const char* name;
    // Brings the engine to the point where the row's answer is due. What it records on the way is
    // cleared, so the row lists only what the failing answer causes.
    std::function<void(EngineRig&)> arrange;
    IspReport answer;
    Texts log;
    Texts sent;
    bool closeEnabled;
  };
  const auto startChip1 = [](EngineRig& rig) {
    rig.bundle.planCode = '3';
    rig.MakeReady(false);
    rig.engine.OnUpdate();
  };
  // A refused prepare or enable still closes chip 1 with CHIP1_END, whereas a refused erase or a
  // wrong sum of the microcontroller sends nothing more.
  const Row rows[] = {
      {"Chip1PrepareRefused",
       startChip1,
       Reply(USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, {1}),
       {"ISP Chip 1 FLASH ERROR!\r\n"},
       {"CHIP1_END"},
       true},
      {"Chip1EnableRefused",
       [&](EngineRig& rig) {
         startChip1(rig);
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, {0}));
       },
       Reply(USBUID_ISP_EFM8_CMD_CHIP1_ENABLE, {2}),
       {"ISP Chip 1 FLASH ERROR!\r\n"},
       {"CHIP1_END"},
       true},
      {"MicrocontrollerEraseRefused",
       [](EngineRig& rig) {
         rig.MakeReady(true);
         rig.engine.OnUpdate();
       },
       Reply(USBUID_ISP_EFM8_CMD_ERASE, {1}),
       {"ISP Chip 3 ERASE ERROR!\r\n"},
       {},
       true},
      {"MicrocontrollerChecksumDiffers",
       [](EngineRig& rig) {
         rig.DriveToMcuChecksum();
         // The rig's real sum is replaced after the transfer, so the logged pair is known: 1234
         // answered, beef expected.
         rig.bundle.image0Sum = 0xBEEF;
       },
       SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, 0x1234),
       {"The firmware update has failed. Error:   1234 ,beef\r\n"},
       {},
       true},
      // The microcontroller verified, so it is told what it holds; the failure shown is chip 1's,
      // with chip 1's sums, and no version is recorded.
      {"MicrocontrollerVerifiedAfterChip1Failed",
       [](EngineRig& rig) {
         rig.DriveToChip1Image();
         rig.AnswerSlices();
         rig.bundle.image4Sum = 0xBEEF;
         // The mismatch must be remembered through the whole microcontroller update that follows.
         // The last answer of this row matches image 0, yet the ending reports 1234 and beef from
         // here.
         rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHIP1_VERIFY, 0x1234));
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_END));
         // The boot loader's status is enough to leave the waiting state and send the erase; the
         // adapter need not be seen leaving and coming back.
         rig.Deliver(StatusReply(true));
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
         rig.AnswerSlices();
       },
       SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, AdditiveChecksum(test::SmallImages()[0])),
       {"The firmware update has failed. Error:   1234 ,beef\r\n"},
       {"IMAGE_INFO"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    row.arrange(rig);
    rig.ClearRecords();
    rig.Deliver(row.answer);
    EXPECT_EQ(rig.LogTexts(), row.log);
    ExpectAllBlack(rig);
    EXPECT_EQ(rig.link.SentDescribed(), row.sent);
    EXPECT_EQ(rig.engine.View().updateState, UpdateState::kEnded);
    EXPECT_EQ(rig.ui.IsEnabled(ButtonId::kClose), row.closeEnabled);
    // This holds for the last row too: a verified microcontroller does not make the update done
    // when chip 1 failed.
    EXPECT_FALSE(rig.engine.View().updateDone);
    EXPECT_TRUE(rig.resultFile.appends.empty());

    // Whatever comes after (the answer to CHIP1_END, say) finds the update over.
    rig.ClearRecords();
    rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_END));
    EXPECT_TRUE(rig.log.entries.empty());
    EXPECT_TRUE(rig.link.sent.empty());
    EXPECT_EQ(rig.engine.View().updateState, UpdateState::kEnded);
    // The report is stored even though it moves nothing, so the view shows the last answer also
    // after the end.
    EXPECT_EQ(rig.engine.View().lastReply, Reply(USBUID_ISP_EFM8_CMD_CHIP1_END));
  }
}

TEST(OnAdapterRemoved, OnlyTheRestartIntoTheBootLoaderSurvivesIt) {
  struct Row {
    const char* name;
    std::function<void(EngineRig&)> arrange;
    Texts log;
    UpdateState stateAfter;
    bool closeEnabled;
  };
  // A removal mid-transfer logs the failure, enables Close and returns to idle, not to kEnded, so
  // a new update can start once the adapter is back. From kEnded it goes to idle without a second
  // message, since that ending has already been told.
  const Row rows[] = {
      {"Idle", [](EngineRig&) {}, {}, UpdateState::kIdle, false},
      {"WaitingForTheBootLoader",
       [](EngineRig& rig) {
         rig.MakeReady(false);
         rig.engine.OnUpdate();
       },
       {},
       UpdateState::kMcuWaitBootLoader,
       false},
      {"MicrocontrollerTransfer",
       [](EngineRig& rig) {
         rig.MakeReady(true);
         rig.engine.OnUpdate();
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
       },
       {kRemovedMidUpdate},
       UpdateState::kIdle,
       true},
      {"Chip2Transfer",
       [](EngineRig& rig) {
         rig.bundle.planCode = '2';
         rig.MakeReady(false);
         rig.engine.OnUpdate();
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP2_START));
       },
       {kRemovedMidUpdate},
       UpdateState::kIdle,
       true},
      {"Ended",
       [](EngineRig& rig) {
         rig.MakeReady(true);
         rig.engine.OnUpdate();
         rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {1}));
       },
       {},
       UpdateState::kIdle,
       true},  // as the ending left it
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    row.arrange(rig);
    // Forced to true in each row, so the check below proves that the removal clears it even where
    // the arranged mode was the application's.
    EngineTestAccess::State(rig.engine).ispMode = true;
    rig.ClearRecords();
    rig.link.state.deviceFound = rig.link.state.readOpen = rig.link.state.writeOpen = false;
    rig.engine.OnAdapterRemoved();

    EXPECT_EQ(rig.engine.View().updateState, row.stateAfter);
    EXPECT_EQ(rig.LogTexts(), row.log);
    ExpectAllBlack(rig);
    // ClearRecords empties the lists of calls but leaves the buttons' state alone, so the Ended
    // row still finds Close as the failed erase left it.
    EXPECT_EQ(rig.ui.IsEnabled(ButtonId::kClose), row.closeEnabled);
    ASSERT_FALSE(rig.ui.calls.empty());
    // The Update button is taken away in each state, also while idle, because there is no adapter
    // left to update.
    EXPECT_EQ(rig.ui.calls.back(), "Disable Update");
    EXPECT_FALSE(rig.engine.View().ispMode);

    // An answer still on its way finds nothing to step.
    rig.Deliver(SliceAnswer());
    // This holds for the waiting row as well: only a boot loader status takes it further, and an
    // all-zero report is not a valid reply.
    EXPECT_TRUE(rig.link.sent.empty());
  }
}

TEST(OnIspReport, StatusRepliesMoveTheUpdateFromOutside) {
  struct Row {
    const char* name;
    std::function<void(EngineRig&)> arrange;
    IspReport reply;
    Texts log;
    Texts sent;
    Texts ui;
    UpdateState stateAfter;
  };
  // Leaves the first slice of image 0 unanswered. A boot loader status at this point means the
  // adapter started again, so the transfer goes back to the erase instead of carrying on with
  // slice 2.
  const auto mcuTransfer = [](EngineRig& rig) {
    rig.MakeReady(true);
    rig.engine.OnUpdate();
    rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
  };
  // Ends by a refused erase, that is, as a failure. The row about a successful update needs its
  // own path through the checksum.
  const auto ended = [](EngineRig& rig) {
    rig.MakeReady(true);
    rig.engine.OnUpdate();
    rig.Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {1}));
  };
  IspReport notAReply = StatusReply(true);
  // The signature stays right and only the echoed command differs, so the report fails on the echo
  // alone.
  notAReply[4] = USBUID_ISP_EFM8_CMD_DEVICE_VERSION;
  const Row rows[] = {
      // An update cut off after the restart can be finished: the button is shown as well.
      {"BootLoaderWhileIdleOffersTheUpdate",
       [](EngineRig& rig) { rig.link.Attach(); },
       StatusReply(true),
       {},
       {},
       {"Show Update", "Enable Update"},
       UpdateState::kIdle},
      {"BootLoaderMidTransferStartsOverAtTheErase",
       mcuTransfer,
       StatusReply(true),
       {},
       {"ERASE"},
       {},
       UpdateState::kMcuEraseAnswer},
      {"BootLoaderAfterTheEndStaysEnded",
       ended,
       StatusReply(true),
       {},
       {},
       {},
       UpdateState::kEnded},
      {"ApplicationWhileIdleAsksTheVersion",
       [](EngineRig& rig) { rig.link.Attach(); },
       StatusReply(false),
       {kConnected},
       {"VERSION"},
       {},
       UpdateState::kIdle},
      {"ApplicationMidChip1ResetsToIdle",
       [](EngineRig& rig) { rig.DriveToChip1Image(); },
       StatusReply(false),
       {kConnected},
       {"VERSION"},
       {},
       UpdateState::kIdle},
      {"ApplicationAfterASuccessfulUpdateIgnored",
       [](EngineRig& rig) {
         rig.DriveToMcuChecksum();
         rig.Deliver(SumReply(USBUID_ISP_EFM8_CMD_CHECKSUM, rig.bundle.image0Sum));
       },
       StatusReply(false),
       {},
       {},
       {},
       UpdateState::kEnded},
      {"NotAValidReplyIgnored",
       [](EngineRig& rig) { rig.link.Attach(); },
       notAReply,
       {},
       {},
       {},
       UpdateState::kIdle},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    row.arrange(rig);
    // Needed for the row whose reply is invalid: there the mode must stay what it was.
    const bool ispBefore = rig.engine.View().ispMode;
    rig.ClearRecords();
    rig.Deliver(row.reply);
    EXPECT_EQ(rig.LogTexts(), row.log);
    EXPECT_EQ(rig.link.SentDescribed(), row.sent);
    EXPECT_EQ(rig.ui.calls, row.ui);
    EXPECT_EQ(rig.engine.View().updateState, row.stateAfter);
    // The valid replies in this table are all status replies, so byte 5 is the mode they report.
    // It is taken over even after a finished update, where the state and the log stay untouched.
    EXPECT_EQ(rig.engine.View().ispMode, IsValidReply(row.reply) ? row.reply[5] == 1 : ispBefore);
    EXPECT_EQ(rig.engine.View().lastReply, row.reply);
  }
}

// The version read is the engine's to tell, so that a front end that only looks need not read
// the answer itself.
TEST(OnIspReport, VersionReplyOffersTheUpdateWhenTheComparisonSaysSo) {
  using Version = std::array<std::uint8_t, 4>;
  struct Row {
    const char* name;
    IspReport reply;
    // The number of bytes that arrived. The version fills bytes 5 to 8, so at least 9 are needed;
    // with 8 the last one is missing and the reply must be left unread.
    std::uint16_t count;
    std::size_t logLines;
    Texts ui;
    std::optional<Version> versionRead;
  };
  IspReport notAReply = Reply(USBUID_ISP_EFM8_CMD_DEVICE_VERSION, {'V', 3, 0, 8});
  // Breaks the echo only. The version bytes are still there, so reading them without the validity
  // check would show up as a version in the view.
  notAReply[4] = USBUID_ISP_EFM8_CMD_DEVICE_STATUS;
  const Row rows[] = {
      {"OlderAdapter",
       Reply(USBUID_ISP_EFM8_CMD_DEVICE_VERSION, {'V', 3, 0, 8}),
       kReportSize,
       3,
       {"Bar 0", "Show Update", "Enable Update"},
       Version{'V', 3, 0, 8}},
      {"SameVersion",
       Reply(USBUID_ISP_EFM8_CMD_DEVICE_VERSION, {'V', 3, 0, 9}),
       kReportSize,
       3,
       {},
       Version{'V', 3, 0, 9}},
      {"NotAValidReply", notAReply, kReportSize, 0, {}, std::nullopt},
      // Its zeros are no version: an adapter that needs the update must not read as up to date.
      {"CutOffBeforeTheVersionsLastByte",
       Reply(USBUID_ISP_EFM8_CMD_DEVICE_VERSION, {'V', 3, 0, 8}),
       8,
       0,
       {},
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    rig.link.Attach();
    // Calls the engine directly, because Deliver always passes the full report size.
    rig.engine.OnIspReport(row.reply, row.count);
    // Three lines for a version that was read: the file's, the adapter's and the verdict. An
    // adapter that is up to date gets the lines but no button.
    EXPECT_EQ(rig.log.entries.size(), row.logLines);
    EXPECT_EQ(rig.ui.calls, row.ui);
    EXPECT_TRUE(rig.link.sent.empty());
    // An empty optional means no version was read, which keeps a rejected or cut-off answer apart
    // from a version made of zeros.
    EXPECT_EQ(rig.engine.View().deviceVersion, row.versionRead);
  }
}

}  // namespace
}  // namespace quellmark
