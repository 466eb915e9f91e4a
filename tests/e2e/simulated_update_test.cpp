// Whole runs of the program's session against the simulated adapter, on the virtual clock: the
// message log word for word, the adapter's flash against the images, the buttons, the bar.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "bundle/bundle_builder.h"
#include "sim/bus/sim_link.h"
#include "sim/simulated_adapter.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/front_end_doubles.h"
#include "tests/support/memory_exe_file.h"
#include "tests/support/recording_log.h"
#include "tests/support/sim_run.h"
#include "ui/update_session.h"
#include "ui/windowless_controls.h"

namespace quellmark {
namespace {

using Lines = std::vector<std::string>;
using test::MemoryResultFile;
using test::SimRun;

// The log's texts, as the tool's messages read.
const std::string kAdvice1 =
    "Please keep the Pelorix connected while running the firmware update.\r\n";
const std::string kAdvice2 =
    "Corvane strongly recommends you disconnect all deivces from the Pelorix and plug in the AC "
    "adapter while running the firmware update.\r\n";
const std::string kConnected = "\r\nThe Pelorix is connected.\r\n";
const std::string kDisconnected =
    "\r\nThe Pelorix is disconnected.\r\nPlease connect the Pelorix and then run the firmware "
    "update.\r\n";
const std::string kClickUpdate = "Please click the ''Update'' button to continue.\r\n";
const std::string kUpdating = "Updating...\r\n";
const std::string kSuccess =
    "The firmware update was successful.\r\nDevice Version:V309\r\nPlease disconnect and then "
    "reconnect the Pelorix for the firmware changes to take effect.\r\n";

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

const std::string kNotResponding =
    "\r\nThe Pelorix is not responding.\r\nPlease disconnect and then reconnect the Pelorix, and "
    "run the firmware update again.\r\n";

const Lines kOffered = {
    kAdvice1,     kAdvice2, kConnected, "File version: V309\r\n", "Device version: V308\r\n",
    kClickUpdate, kUpdating};

std::string Chip1Mismatch(const SimRun& r) {
  return FormatText("Chip 1 checksum cul:%6x , %6x\r\n", AdditiveChecksum(r.adapter->chip1Flash()),
                    AdditiveChecksum(r.fx.images[4]));
}

std::string Chip1Failed(const SimRun& r) {
  return FormatText("The firmware update has failed. Error: %6x ,%x\r\n",
                    AdditiveChecksum(r.adapter->chip1Flash()), AdditiveChecksum(r.fx.images[4]));
}

std::string Chip3Mismatch(const SimRun& r) {
  return FormatText("The firmware update has failed. Error: %6x ,%x\r\n",
                    AdditiveChecksum(r.adapter->image0Flash()), AdditiveChecksum(r.fx.images[0]));
}

struct Scenario {
  const char* name;
  const char* sim;
  char plan;
  SessionOutcome outcome;
  std::function<Lines(const SimRun&)> log;
  std::function<void(const SimRun&)> check;
};

void ExpectMicrocontrollerHoldsImage0(const SimRun& r) {
  EXPECT_EQ(r.adapter->image0Flash(), r.fx.images[0]);
  EXPECT_TRUE(r.adapter->protocolErrors().empty()) << r.adapter->protocolErrors().front();
}

const Scenario kScenarios[] = {
    {"PlanOneFromApplication", "", '1', SessionOutcome::kUpdated,
     [](const SimRun&) {
       return Join({kOffered, {"\r\n", kSuccess}});
     },
     [](const SimRun& r) {
       ExpectMicrocontrollerHoldsImage0(r);
       EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_JUMP_ISP), 1U);
       EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);
       EXPECT_FALSE(r.dialog.button(ButtonId::kUpdate).enabled);
       EXPECT_EQ(r.dialog.barColour(), kBarGreen);
       // The first two records fill the hidden mirror; the bar ends full.
       EXPECT_EQ(r.view.mirror, "     0\r\n    59");
       EXPECT_EQ(r.view.positions.back(), 100);
     }},
    {"StartedInBootLoader", "boot=1", '1', SessionOutcome::kUpdated,
     [](const SimRun&) {
       return Lines{kAdvice1, kAdvice2, kUpdating, "\r\n", kSuccess};
     },
     [](const SimRun& r) {
       ExpectMicrocontrollerHoldsImage0(r);
       EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_JUMP_ISP), 0U);
       EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_DEVICE_VERSION), 0U);
     }},
    {"PlanTwoSplitterThenMicrocontroller", "", '2', SessionOutcome::kUpdated,
     [](const SimRun&) {
       return Join(
           {kOffered,
            {"Chip 2 File 1/2 :   8192 BYTES\r\n", "File 1/2 End\r\n",
             "File 2/2 : 262144 BYTES\r\n", "File 2/2 End, ISP Chip 2 FINISH", "\r\n", kSuccess}});
     },
     [](const SimRun& r) {
       ExpectMicrocontrollerHoldsImage0(r);
       EXPECT_EQ(r.adapter->chip2File1(), r.fx.images[1]);
       EXPECT_EQ(r.adapter->chip2File2(), r.fx.images[2]);
       // Image 2's records: 0% until 2,655 of 262,144 bytes are done, at slice 46. The bar's
       // reset at image 2's start is direct, so it lands before image 1's posted 100%.
       const auto& p = r.view.positions;
       const auto imageOneEnd = std::find(p.begin(), p.end(), 100);
       ASSERT_GT(p.end() - imageOneEnd, 47);
       EXPECT_EQ(std::count(imageOneEnd + 1, imageOneEnd + 46, 0), 45);
       EXPECT_EQ(*(imageOneEnd + 46), 1);
     }},
    {"PlanThreePdControllerThenMicrocontroller", "chip1-busy=3", '3', SessionOutcome::kUpdated,
     [](const SimRun&) {
       return Join({kOffered,
                    {"WORK_PREPARE..\r\n", "Chip 1 Erasing...\r\n", "\r\n", "Verify..\r\n",
                     "Chip 1 Checksum pass, ISP Success!\r\n", "\r\n", kSuccess}});
     },
     [](const SimRun& r) {
       ExpectMicrocontrollerHoldsImage0(r);
       EXPECT_EQ(r.adapter->chip1Flash(), r.fx.images[4]);
       EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_CHIP1_ERASE), 4U);
     }},
    {"MicrocontrollerEraseError", "erase-error=1", '1', SessionOutcome::kUpdateFailed,
     [](const SimRun&) {
       return Join({kOffered, {"ISP Chip 3 ERASE ERROR!\r\n"}});
     },
     [](const SimRun& r) {
       EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_CHECKSUM), 0U);
       EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);
     }},
    {"MicrocontrollerChecksumMismatch", "corrupt=image0:1000", '1', SessionOutcome::kUpdateFailed,
     [](const SimRun& r) {
       return Join({kOffered, {"\r\n", Chip3Mismatch(r)}});
     },
     [](const SimRun& r) {
       EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);
       EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_IMAGE_INFO), 0U);
     }},
    {"Chip1PrepareError", "chip1-error=prepare", '3', SessionOutcome::kUpdateFailed,
     [](const SimRun&) {
       return Join({kOffered, {"WORK_PREPARE..\r\n", "ISP Chip 1 FLASH ERROR!\r\n"}});
     },
     [](const SimRun& r) {
       EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_CHIP1_END), 1U);
       EXPECT_TRUE(r.adapter->image0Flash().empty());  // the microcontroller is not touched
     }},
    {"Chip1EnableError", "chip1-error=enable", '3', SessionOutcome::kUpdateFailed,
     [](const SimRun&) {
       return Join({kOffered, {"WORK_PREPARE..\r\n", "ISP Chip 1 FLASH ERROR!\r\n"}});
     },
     [](const SimRun& r) {
       EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_CHIP1_END), 1U);
     }},
    {"Chip1ChecksumMismatchStillUpdatesMicrocontroller", "corrupt=image4:5", '3',
     SessionOutcome::kUpdateFailed,
     [](const SimRun& r) {
       return Join({kOffered,
                    {"WORK_PREPARE..\r\n", "Chip 1 Erasing...\r\n", "\r\n", "Verify..\r\n",
                     Chip1Mismatch(r), "ISP false!\r\n", "\r\n", Chip1Failed(r)}});
     },
     [](const SimRun& r) {
       ExpectMicrocontrollerHoldsImage0(r);
       // The microcontroller verified, so it is still told what it holds.
       EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_IMAGE_INFO), 1U);
       EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);
     }},
    {"UnpluggedDuringImage0", "leave=image0:100", '1', SessionOutcome::kUpdateFailed,
     [](const SimRun&) {
       return Join({kOffered, {"\r\n", "The firmware update has failed. Error: 0xFFFF.\r\n"}});
     },
     [](const SimRun& r) {
       EXPECT_EQ(r.session->engine().View().updateState, UpdateState::kIdle);
       EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);
       EXPECT_FALSE(r.dialog.button(ButtonId::kUpdate).enabled);
     }},
    // A read that fails now and then (a USB hiccup) is survived without a trace in the log.
    {"ReadsFailTwiceAtTheErase", "read-fail=erase,read-fail-times=2", '1', SessionOutcome::kUpdated,
     [](const SimRun&) {
       return Join({kOffered, {"\r\n", kSuccess}});
     },
     [](const SimRun& r) { ExpectMicrocontrollerHoldsImage0(r); }},
    {"AReadFailsMidImage0", "read-fail=image0:300", '1', SessionOutcome::kUpdated,
     [](const SimRun&) {
       return Join({kOffered, {"\r\n", kSuccess}});
     },
     [](const SimRun& r) { ExpectMicrocontrollerHoldsImage0(r); }},
    // Reads that keep failing: the adapter counts as removed, and the update as failed.
    {"ReadsKeepFailingMidImage0", "read-fail=image0:300,read-fail-times=5", '1',
     SessionOutcome::kUpdateFailed,
     [](const SimRun&) {
       return Join({kOffered, {"\r\n", "The firmware update has failed. Error: 0xFFFF.\r\n"}});
     },
     [](const SimRun& r) {
       EXPECT_EQ(r.session->engine().View().updateState, UpdateState::kIdle);
       EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);
     }},
    {"NeverBackFromRestart", "leave=jump-isp", '1', SessionOutcome::kNoAnswer,
     [](const SimRun&) {
       return Join({kOffered, {kNotResponding}});
     },
     [](const SimRun& r) {
       EXPECT_EQ(r.session->engine().View().updateState, UpdateState::kMcuWaitBootLoader);
       EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);
     }},
    // Slow to rejoin after its restart: 3 s, then the scan 8 s after its arrival. The boot
    // loader's bound covers that wait, not the 10 s bound on an answer.
    {"SlowToRejoinAfterTheRestart", "rejoin=3000", '1', SessionOutcome::kUpdated,
     [](const SimRun&) {
       return Join({kOffered, {"\r\n", kSuccess}});
     },
     ExpectMicrocontrollerHoldsImage0},
    {"SilentAtChecksum", "silent=checksum", '1', SessionOutcome::kNoAnswer,
     [](const SimRun&) {
       return Join({kOffered, {"\r\n", kNotResponding}});
     },
     [](const SimRun& r) {
       EXPECT_EQ(r.session->engine().View().updateState, UpdateState::kMcuChecksumAnswer);
       EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);
       // Ended by the 10 s bound on the checksum's answer, well before the session's own 30 s.
       EXPECT_LT(r.loop.Now(), std::chrono::seconds(40));
     }},
    // A version answer cut off after its signature holds no version: its zeros must not read
    // as one that needs no update.
    {"CutOffVersionAnswer", "short=version", '1', SessionOutcome::kNoAnswer,
     [](const SimRun&) {
       return Lines{kAdvice1, kAdvice2, kConnected, kNotResponding};
     },
     [](const SimRun& r) { EXPECT_FALSE(r.dialog.button(ButtonId::kUpdate).shown); }},
    {"AlreadyCurrent", "version=V309", '1', SessionOutcome::kNothingToDo,
     [](const SimRun&) {
       return Lines{kAdvice1,
                    kAdvice2,
                    kConnected,
                    "File version: V309\r\n",
                    "Device version: V309\r\n",
                    "The Pelorix firmware does not need to be updated.\r\n"};
     },
     [](const SimRun& r) { EXPECT_FALSE(r.dialog.button(ButtonId::kUpdate).shown); }},
    {"OtherProduct", "pid=f401", '1', SessionOutcome::kNoAdapter,
     [](const SimRun&) {
       return Lines{kAdvice1,
                    kAdvice2,
                    kDisconnected,
                    "PID error!\r\n",
                    "File PID: 0XF402 : \r\nKRT3318P6",
                    "Device PID: 0XF401 : \r\nKRT2207M4"};
     },
     [](const SimRun&) {}},
};

class SimulatedUpdate : public ::testing::TestWithParam<Scenario> {};

TEST_P(SimulatedUpdate, LogsEndsAndProgramsAsExpected) {
  const Scenario& s = GetParam();
  MemoryResultFile results;
  const SimRun r(s.sim, s.plan, results);
  EXPECT_EQ(r.outcome, s.outcome);
  EXPECT_EQ(r.Log(), s.log(r));
  EXPECT_EQ(results.content, r.session->engine().View().updateDone ? "V309" : "");
  s.check(r);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SimulatedUpdate, ::testing::ValuesIn(kScenarios),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SimulatedUpdate, SecondUpdateAppendsToTheResultFile) {
  MemoryResultFile results;
  const SimRun first("", '1', results);
  const SimRun second("", '1', results);
  EXPECT_EQ(second.outcome, SessionOutcome::kUpdated);
  EXPECT_EQ(results.content, "V309V309");
}

// Calls `action` once, on the first 10 ms tick at which `when` holds.
void OnceWhen(EventLoop& loop, const std::function<bool()>& when,
              const std::function<void()>& action) {
  loop.CallAfter(EventLoop::Duration(10), [&loop, when, action] {
    if (when()) {
      action();
    } else {
      OnceWhen(loop, when, action);
    }
  });
}

// Any HID arrival brings a scan 8 s later, here in the middle of image 0 (20 ms answers make
// it last about 12 s). The scan must leave the exchange alone and the update must succeed.
TEST(SimulatedUpdate, AnotherDeviceArrivingMidTransferLeavesTheUpdateAlone) {
  MemoryResultFile results;
  int statusBefore = -1;
  int statusAtScan = -1;
  const SimRun r("latency=20", '1', results, [&](SimRun& run) {
    UpdateEngine& engine = run.session->engine();
    OnceWhen(
        run.loop,
        [&engine] {
          return engine.View().updateState == UpdateState::kMcuImage &&
                 engine.View().sliceSeq == 100;
        },
        [&run, &statusBefore, &statusAtScan] {
          statusBefore =
              static_cast<int>(run.adapter->requestCount(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));
          run.session->OnHidArrival();
          run.loop.CallAfter(EventLoop::Duration(8001), [&run, &statusAtScan] {
            // The scan has run; the transfer is still under way.
            EXPECT_EQ(run.session->engine().View().updateState, UpdateState::kMcuImage);
            statusAtScan =
                static_cast<int>(run.adapter->requestCount(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));
          });
        });
  });
  EXPECT_EQ(r.outcome, SessionOutcome::kUpdated);
  EXPECT_EQ(r.Log(), Join({kOffered, {"\r\n", kSuccess}}));
  EXPECT_EQ(r.adapter->image0Flash(), r.fx.images[0]);
  ASSERT_GE(statusBefore, 0);
  EXPECT_EQ(statusAtScan, statusBefore);  // no status request went out mid-transfer
}

// The program's file replaced in place in the middle of image 0 (a new release copied over it,
// a share that now answers other bytes): the adapter still gets the images that were checked
// at start, and the update succeeds.
TEST(SimulatedUpdate, FileReplacedMidUpdateChangesNothingSent) {
  MemoryResultFile results;
  std::size_t slicesAtChange = 0;
  const SimRun r("latency=20", '3', results, [&](SimRun& run) {
    OnceWhen(
        run.loop, [&run] { return run.adapter->sliceCount(SimTarget::kChip1) >= 50; },
        [&run, &slicesAtChange] {
          slicesAtChange = run.adapter->sliceCount(SimTarget::kChip1);
          std::fill(run.exe.begin() + run.fx.BundleStart(), run.exe.end(), std::uint8_t{0x5A});
        });
  });
  EXPECT_EQ(r.outcome, SessionOutcome::kUpdated);
  ASSERT_GE(slicesAtChange, 50U);
  EXPECT_LT(slicesAtChange, r.adapter->sliceCount(SimTarget::kChip1));
  EXPECT_TRUE(r.FlashHoldsImages('3'));
}

}  // namespace
}  // namespace quellmark
