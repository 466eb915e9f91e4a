// What a scan finds and tells, the order in which it talks to the adapter, and the timer that
// drives it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/model_names.h"
#include "tests/engine/engine_rig.h"

namespace quellmark {
namespace {

using test::EngineRig;

// The scan tests compare log entries whole, so this is a single entry holding both lines, with its
// leading line break. Splitting the message over two log calls would fail the cases that expect
// it.
constexpr const char* kDisconnected =
    "\r\nThe Pelorix is disconnected.\r\n"
    "Please connect the Pelorix and then run the firmware update.\r\n";
// This must match what the fake link records for discovery: lower-case hex padded to four digits,
// so version 0x100 reads 0100.
constexpr const char* kOpenCall = "OpenHidDevice 10c4 f402 0100";

// One scan on a fresh rig: `arrange` runs first, then `log` and `linkCalls` must match in full and
// in order. `barToZero` says whether resetting the bar follows the disabling of the update button.
struct ScanCase {
  const char* name;
  std::function<void(EngineRig&)> arrange;
  std::vector<std::string> log;
  std::vector<std::string> linkCalls;
  bool ready;
  bool barToZero;
};

// Leaves `threadsStarted` alone on purpose: used by itself it gives an adapter that is found and
// open but whose link threads are not running.
int Finds(HidLinkState& s) {
  s.deviceFound = s.readOpen = s.writeOpen = true;
  return 1;
}

// The cases take away one condition at a time: adapter found, threads running, read handle, write
// handle, bundle loaded. Only a failed discovery with nothing still open sets the bar to zero; the
// later failures log one line and leave the bar as it is.
const ScanCase kScans[] = {
    {"NothingAttached", [](EngineRig&) {}, {kDisconnected}, {kOpenCall}, false, true},
    {"OtherProductOfTheVendor",
     [](EngineRig& rig) {
       // Discovery fails here yet leaves a trace of the vendor's other product, and that is what
       // adds the three PID lines after the disconnected message.
       rig.link.openDevice = [](HidLinkState& s) {
         s.vendorSeen = true;
         s.otherProductId = 0xF401;
         return 0;
       };
     },
     {kDisconnected, "PID error!\r\n", "File PID: 0XF402 : \r\nKRT3318P6",
      "Device PID: 0XF401 : \r\nKRT2207M4"},
     {kOpenCall},
     false,
     true},
    {"ProductIdWithoutModelName",
     [](EngineRig& rig) {
       // No slot of the name table holds 0x1234, so the last log line carries the error text in
       // place of a model name.
       rig.link.openDevice = [](HidLinkState& s) {
         s.vendorSeen = true;
         s.otherProductId = 0x1234;
         return 0;
       };
     },
     {kDisconnected, "PID error!\r\n", "File PID: 0XF402 : \r\nKRT3318P6",
      "Device PID: 0X1234 : \r\nDevice Name error"},
     {kOpenCall},
     false,
     true},
    {"LinkThreadsNotRunning",
     [](EngineRig& rig) { rig.link.openDevice = Finds; },
     {"device Error!\r\n"},
     {kOpenCall},
     false,
     false},
    {"ReadHandleNotOpen",
     [](EngineRig& rig) {
       // Set by hand because `Finds` does not do it; otherwise the case would stop at the missing
       // threads and never test the read handle.
       rig.link.state.threadsStarted = true;
       rig.link.openDevice = [](HidLinkState& s) {
         Finds(s);
         s.readOpen = false;
         return 1;
       };
     },
     {"device Error!\r\n"},
     {kOpenCall},
     false,
     false},
    {"WriteHandleNotOpen",
     [](EngineRig& rig) {
       rig.link.state.threadsStarted = true;
       rig.link.openDevice = [](HidLinkState& s) {
         Finds(s);
         s.writeOpen = false;
         return 1;
       };
     },
     {"device Error!\r\n"},
     {kOpenCall},
     false,
     false},
    {"BundleNotLoaded",
     [](EngineRig& rig) {
       // Everything about the adapter is in order, so the missing bundle alone must stop the scan
       // before it wakes the reader or asks for the status.
       rig.link.state.threadsStarted = true;
       rig.link.openDevice = Finds;
       rig.bundle.bundleLoaded = false;
     },
     {"file Error!\r\n"},
     {kOpenCall},
     false,
     false},
    {"AdapterReady",
     [](EngineRig& rig) {
       // The bundle is not touched, so this case relies on the rig starting with one loaded.
       rig.link.state.threadsStarted = true;
       rig.link.openDevice = Finds;
     },
     {},
     {kOpenCall, "WakeReader", "SendReport STATUS"},
     true,
     false},
    // Discovery finds nothing, but the adapter opened by an earlier scan was never removed.
    {"StillOpenFromAnEarlierScan",
     [](EngineRig& rig) { rig.link.Attach(); },
     {kDisconnected},
     {kOpenCall, "WakeReader", "SendReport STATUS"},
     true,
     false},
};

TEST(ScanDevices, TellsWhatItFoundAndAsksOnlyAReadyAdapter) {
  for (const ScanCase& c : kScans) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    c.arrange(rig);
    // Starting from true makes the cases that expect false meaningful: they pass only if the scan
    // itself cleared the flag.
    EngineTestAccess::State(rig.engine).deviceReady =
        true;  // from an earlier scan: every scan starts by clearing it
    rig.engine.ScanDevices();

    EXPECT_EQ(rig.LogTexts(), c.log);
    EXPECT_EQ(rig.link.calls, c.linkCalls);
    EXPECT_EQ(rig.engine.View().deviceReady, c.ready);
    std::vector<std::string> ui = {"Disable Update"};
    if (c.barToZero) {
      ui.push_back("Bar 0");
    }
    // The whole list is compared, so even the ready adapter gets no enabled update button from the
    // scan alone; that waits for its replies.
    EXPECT_EQ(rig.ui.calls, ui);
    // Without a ready adapter each case logs at least one line; for the plain ready case the log
    // is empty and this loop checks nothing.
    for (const auto& entry : rig.log.entries) {
      EXPECT_EQ(entry.colour, kLogBlack);
    }
  }
}

TEST(ScanDevices, AsksForTheStatusBeforeItCountsTheAdapterReady) {
  EngineRig rig;
  rig.link.Attach();
  rig.link.openDevice = Finds;
  // Starts as true so that the test cannot pass when the callback never runs.
  bool readyWhenSent = true;
  // The fake link calls this from inside `SendReport`, so it sees the engine exactly as it stands
  // at the moment of sending, not after the scan.
  rig.link.onSend = [&](const IspReport&) { readyWhenSent = rig.engine.View().deviceReady; };
  rig.engine.ScanDevices();
  ASSERT_EQ(rig.link.sent.size(), 1U);
  EXPECT_FALSE(readyWhenSent);
  EXPECT_TRUE(rig.engine.View().deviceReady);
}

// Back from the restart into the boot loader, the wait for it is stepped. A transfer under way
// is neither stepped (one slice more would be in flight than answered) nor asked for its
// status (the reply would reset or restart the update): the scan leaves it alone.
TEST(ScanDevices, StepsTheUpdateOnlyWhileItWaitsForTheBootLoader) {
  // `sent` lists only what the scan itself sends, since the records are cleared after `arrange`.
  struct Row {
    const char* name;
    std::function<void(EngineRig&)> arrange;
    std::vector<std::string> sent;
    UpdateState stateAfter;
  };
  const Row rows[] = {
      {"WaitingForBootLoader",
       [](EngineRig& rig) {
         rig.link.Attach();
         // The waiting state is set directly, without playing the restart. With the ISP flag also
         // set, the scan sends the status request and then steps on to the erase.
         EngineTestAccess::State(rig.engine).updateState = UpdateState::kMcuWaitBootLoader;
         EngineTestAccess::State(rig.engine).ispMode = true;
       },
       {"STATUS", "ERASE"},
       UpdateState::kMcuEraseAnswer},
      {"WaitingWithoutIspBitYet",
       [](EngineRig& rig) {
         // Without the ISP flag the step finds the boot loader not yet there: only the status goes
         // out and the state stays, ready for a later scan.
         rig.link.Attach();
         EngineTestAccess::State(rig.engine).updateState = UpdateState::kMcuWaitBootLoader;
       },
       {"STATUS"},
       UpdateState::kMcuWaitBootLoader},
      {"MicrocontrollerTransfer",
       [](EngineRig& rig) {
         rig.MakeReady(true);
         rig.engine.OnUpdate();
         rig.Deliver(test::Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
         // A failed assertion here leaves only this lambda, not the test, so the checks below
         // would still run and report as well.
         ASSERT_EQ(rig.engine.View().updateState, UpdateState::kMcuImage);
       },
       {},
       UpdateState::kMcuImage},
      {"Chip1Transfer",
       [](EngineRig& rig) { rig.DriveToChip1Image(); },
       {},
       UpdateState::kChip1Image},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EngineRig rig;
    row.arrange(rig);
    // Taken before the scan: a stray step of a running transfer would show as fewer bytes
    // remaining or a changed sequence number.
    const std::uint32_t remaining = rig.engine.View().xferRemaining;
    const std::uint16_t seq = rig.engine.View().sliceSeq;
    rig.ClearRecords();
    rig.engine.ScanDevices();
    EXPECT_EQ(rig.link.SentDescribed(), row.sent);
    EXPECT_EQ(rig.engine.View().updateState, row.stateAfter);
    EXPECT_EQ(rig.engine.View().xferRemaining, remaining);
    EXPECT_EQ(rig.engine.View().sliceSeq, seq);
  }
}

// An update that ended with the adapter still attached (here a chip 1 failure, which leaves it
// in its application) must not leave the tool mute: the next scan asks again, and the user is
// offered the update once more.
TEST(ScanDevices, AfterAnEndingAsksAgainAndOffersTheUpdate) {
  EngineRig rig;
  rig.bundle.planCode = '3';
  rig.MakeReady(false);
  rig.engine.OnUpdate();
  // A first byte of 1 in the reply to the prepare request is a failure and ends the update; the
  // erase reply in the transfer row above carries 0 and goes on.
  rig.Deliver(test::Reply(USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, {1}));
  ASSERT_EQ(rig.engine.View().updateState, UpdateState::kEnded);
  rig.ClearRecords();

  rig.engine.ScanDevices();
  EXPECT_EQ(rig.link.SentDescribed(), std::vector<std::string>{"STATUS"});
  // The status reply, not the scan, triggers the version request, so the replies have to be
  // delivered in this order.
  rig.Deliver(test::StatusReply(false));
  EXPECT_EQ(rig.link.SentDescribed(), (std::vector<std::string>{"STATUS", "VERSION"}));
  rig.Deliver(test::Reply(USBUID_ISP_EFM8_CMD_DEVICE_VERSION, {'V', 3, 0, 8}));
  // The scan disabled the button first, so finding it enabled proves that the version reply
  // offered the update again.
  EXPECT_TRUE(rig.ui.IsEnabled(ButtonId::kUpdate));
}

// The kill has to be the very first call to the dialog, so the timer cannot fire again while its
// scan is running.
TEST(DetectionTimer, OnlyTimer1ScansAndItIsKilledFirst) {
  EngineRig rig;
  rig.engine.OnTimer(2);
  EXPECT_TRUE(rig.ui.calls.empty());
  EXPECT_TRUE(rig.link.calls.empty());

  rig.engine.OnTimer(1);
  ASSERT_FALSE(rig.ui.calls.empty());
  EXPECT_EQ(rig.ui.calls.front(), "KillScanTimer");
  EXPECT_EQ(rig.link.calls, std::vector<std::string>{kOpenCall});
}

// An arrival kills the timer before setting it, so several arrivals in a row lead to one scan,
// eight seconds after the last. The link stays untouched until then.
TEST(DetectionTimer, ArrivalRestartsTheEightSecondWait) {
  EngineRig rig;
  rig.engine.OnHidArrival();
  EXPECT_EQ(rig.ui.calls, (std::vector<std::string>{"KillScanTimer", "SetScanTimer 8000"}));
  EXPECT_TRUE(rig.link.calls.empty());
}

TEST(ModelNameForProductId, NamesKnownIdsInSlotOrder) {
  struct Row {
    std::uint16_t productId;
    const char* name;
  };
  // 0xF401 and 0xF403 share a name, and 0xF504 is unknown although its neighbours 0xF503 and
  // 0xF505 are listed, so the lookup must match exact ids and not ranges.
  const Row rows[] = {
      {0xF401, "KRT2207M4"},
      {0xF402, "KRT3318P6"},
      {0xF403, "KRT2207M4"},
      {0xF503, "PLN4402H2"},
      {0xF505, "PLN4405W7"},
      {0xF506, "PLN4406C5 RE898"},
      {0xF507, "PLN4409W3"},
      {0xF606, "PLN4406C5 TI"},
      {0x1234, "Device Name error"},
      {0xF504, "Device Name error"},
      {0x0000, ""},  // the unused slots hold id 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(test::Hex(row.productId, 4));
    EXPECT_EQ(ModelNameForProductId(row.productId), row.name);
  }
}

}  // namespace
}  // namespace quellmark
