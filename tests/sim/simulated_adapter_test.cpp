/*
 * Checks how a simulated adapter behaves on the bus: its identity, when its answers leave, how it
 * detaches and comes back, and how faults set by options change a run. Reports go in through
 * OnOutputReport, answers and bus events come out through a RecordingPort, and scheduled work
 * waits until the virtual-clock loop is run. Where Exchange would hide the timing or an extra
 * event, a test writes the report and runs the loop itself. The update flows built by Reports are
 * walked through until an answer fails to come.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle_builder.h"
#include "sim/sim_firmware.h"
#include "tests/sim/sim_harness.h"

namespace quellmark::test {
namespace {

using Kind = RecordingPort::Kind;
using std::chrono::milliseconds;

SimConfig Options(const char* text) {
  SimConfig config;
  const std::string error = ParseSimOptions(text, config);
  EXPECT_EQ(error, "") << text;
  return config;
}

TEST(SimulatedAdapter, PresentsTheIdentityDiscoveryLooksFor) {
  struct Case {
    const char* label;
    const char* options;
    std::uint16_t productId;
    std::uint16_t versionNumber;
  };
  // The ids in the option text are read as hexadecimal without a prefix, so bcd=0101 is 0x0101.
  const Case cases[] = {{"defaults", "", 0xF402, 0x0100},
                        {"other ids", "pid=f401,bcd=0101", 0xF401, 0x0101}};
  for (const auto& c : cases) {
    SimHarness sim(Options(c.options));
    const SimulatedAdapter& a = sim.adapter;
    EXPECT_EQ(a.vendorId(), 0x10C4) << c.label;
    EXPECT_EQ(a.productId(), c.productId) << c.label;
    EXPECT_EQ(a.versionNumber(), c.versionNumber) << c.label;
    EXPECT_EQ(a.usagePage(), 0xFF00) << c.label;
    EXPECT_EQ(a.usage(), 0x0002) << c.label;
    EXPECT_EQ(a.inputReportLength(), 64) << c.label;
    EXPECT_EQ(a.outputReportLength(), 64) << c.label;
    EXPECT_TRUE(a.attached()) << c.label;
    // The number after # goes up with each return to the bus, so a host can tell a rejoined
    // adapter from the earlier one.
    EXPECT_EQ(a.interfacePath(), "sim:pelorix#1") << c.label;
    // The harness plugs the adapter in from its constructor, and the port hears of it at once: the
    // loop has not run yet.
    ASSERT_EQ(sim.port.events.size(), 1U) << c.label;
    EXPECT_EQ(sim.port.events[0].kind, Kind::kAttach) << c.label;
  }
}

TEST(SimulatedAdapter, AnswersLeaveThroughTheLoopInOrderAfterTheLatency) {
  for (const std::uint32_t latency : {0U, 2U, 7U}) {
    SimConfig config;
    config.latencyMs = latency;
    SimHarness sim(config);
    sim.port.events.clear();
    sim.adapter.OnOutputReport(Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));
    sim.adapter.OnOutputReport(Request(USBUID_ISP_EFM8_CMD_DEVICE_VERSION));
    // Even with latency 0 the answer waits for the loop, so a caller is not called back from
    // inside its own write.
    EXPECT_TRUE(sim.port.events.empty()) << "latency " << latency << ": answered re-entrantly";
    // Latency is unsigned, so 0 must skip this step: latency - 1 would wrap around.
    if (latency > 0) {
      sim.loop.RunFor(milliseconds(latency - 1));
      EXPECT_TRUE(sim.port.events.empty()) << "latency " << latency << ": answered early";
    }
    sim.loop.RunFor(milliseconds(latency > 0 ? 1 : 0));
    // Both reports were written at time 0 and both answers are due after a single latency, so the
    // delay runs from each write and does not add up.
    ASSERT_EQ(sim.port.events.size(), 2U) << "latency " << latency;
    EXPECT_EQ(sim.port.events[0].report[4], USBUID_ISP_EFM8_CMD_DEVICE_STATUS) << latency;
    EXPECT_EQ(sim.port.events[1].report[4], USBUID_ISP_EFM8_CMD_DEVICE_VERSION) << latency;
  }
}

TEST(SimulatedAdapter, JumpIspLeavesAndRejoinsInTheBootLoaderUnderANewPath) {
  for (const std::uint32_t rejoin : {1500U, 0U}) {
    SimConfig config;
    config.rejoinDelayMs = rejoin;
    SimHarness sim(config);
    sim.port.events.clear();

    sim.adapter.OnOutputReport(Request(USBUID_ISP_EFM8_CMD_JUMP_ISP));
    // The adapter is gone as soon as the write returns, but the port learns of it from the loop.
    // In between, attached() and the recorded events disagree on purpose.
    EXPECT_FALSE(sim.adapter.attached()) << rejoin;
    EXPECT_TRUE(sim.port.events.empty()) << rejoin << ": port told from inside the write";
    // Lost: nobody is there to take it while the adapter restarts.
    sim.adapter.OnOutputReport(Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));

    sim.loop.RunFor(milliseconds(0));
    // With a rejoin delay of 0 the attach may already have come in the same run of the loop, so
    // this asks for at least one event.
    ASSERT_GE(sim.port.events.size(), 1U) << rejoin;
    EXPECT_EQ(sim.port.events[0].kind, Kind::kDetach) << rejoin;
    if (rejoin > 0) {
      sim.loop.RunFor(milliseconds(rejoin - 1));
      EXPECT_EQ(sim.port.events.size(), 1U) << rejoin << ": back too early, or answered";
      sim.loop.RunFor(milliseconds(1));
    }
    ASSERT_EQ(sim.port.events.size(), 2U) << rejoin;
    EXPECT_EQ(sim.port.events[1].kind, Kind::kAttach) << rejoin;
    EXPECT_TRUE(sim.adapter.attached()) << rejoin;
    EXPECT_TRUE(sim.adapter.inBootLoader()) << rejoin;
    EXPECT_EQ(sim.adapter.interfacePath(), "sim:pelorix#2") << rejoin;
    EXPECT_EQ(sim.adapter.requestCount(USBUID_ISP_EFM8_CMD_DEVICE_STATUS), 0U) << rejoin;

    const auto status = sim.Exchange(Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));
    ASSERT_TRUE(status) << rejoin;
    EXPECT_TRUE(IsValidReply(*status)) << rejoin;
    // Bit 0 set means that the boot loader answers.
    EXPECT_EQ((*status)[5] & 1, 1) << rejoin;
  }
}

// Each flow is a run of reports the tool sends one per answer; a fault point stops it.
enum class Flow { kImage0, kChip1, kChip2 };

// The 300-byte image makes six slices either way: plain gives five of 59 and one of 5, paged gives
// four of 59, then 20 and 44. With the requests around them, the flows are 8 reports for image 0,
// 10 for chip 1 and 7 for chip 2.
std::vector<IspReport> Reports(Flow flow) {
  const std::vector<std::uint8_t> image(300, 0x11);
  std::vector<IspReport> reports;
  switch (flow) {
    case Flow::kImage0:
      reports.push_back(Request(USBUID_ISP_EFM8_CMD_ERASE, {1}));
      break;
    case Flow::kChip1:
      reports.push_back(Request(USBUID_ISP_EFM8_CMD_CHIP1_PREPARE));
      reports.push_back(Request(USBUID_ISP_EFM8_CMD_CHIP1_ENABLE));
      // Sent once, so this flow relies on a chip 1 erase that is not configured to be busy.
      reports.push_back(Request(USBUID_ISP_EFM8_CMD_CHIP1_ERASE));
      break;
    case Flow::kChip2:
      reports.push_back(Request(USBUID_ISP_EFM8_CMD_CHIP2_START));
      break;
  }
  const auto slices = Slices(image, flow == Flow::kChip1);
  reports.insert(reports.end(), slices.begin(), slices.end());
  if (flow == Flow::kImage0) {
    // 0x01, 0x2C is 300, the image size above; the two have to change together.
    reports.push_back(Request(USBUID_ISP_EFM8_CMD_CHECKSUM, {0x01, 0x2C}));
  } else if (flow == Flow::kChip1) {
    reports.push_back(Request(USBUID_ISP_EFM8_CMD_CHIP1_VERIFY, {0, 0, 0x01, 0x2C}));
  }
  return reports;
}

TEST(SimulatedAdapter, FaultPointsStopItOnTheReportThatReachesThem) {
  struct Case {
    const char* label;
    const char* options;
    std::size_t point;  // index in the flow of the first report left unanswered
    Flow flow;
    bool leaves;
  };
  // Image 0 and chip 2 have one request before their slices, so slice 3 is at index 3. Chip 1 has
  // three, so slice 5 is at 3 + 5 - 1 = 7. The checksum follows six slices, at 1 + 6 = 7. The last
  // row's 7 is the whole chip 2 flow, answered to the end.
  const Case cases[] = {
      {"leave at erase", "boot=1,leave=erase", 0, Flow::kImage0, true},
      {"leave at image0 slice 3", "boot=1,leave=image0:3", 3, Flow::kImage0, true},
      {"silent at image0 slice 1", "boot=1,silent=image0:1", 1, Flow::kImage0, false},
      {"silent at checksum", "boot=1,silent=checksum", 7, Flow::kImage0, false},
      {"leave at chip1 erase", "leave=chip1-erase", 2, Flow::kChip1, true},
      {"leave at chip1 slice 5", "leave=chip1:5", 7, Flow::kChip1, true},
      {"silent at chip1 verify", "silent=chip1-verify", 9, Flow::kChip1, false},
      {"leave at chip2 start", "leave=chip2-start", 0, Flow::kChip2, true},
      {"silent at chip2 slice 3", "silent=chip2:3", 3, Flow::kChip2, false},
      {"a slice point of another target", "leave=chip1:2", 7, Flow::kChip2, false},
  };
  for (const auto& c : cases) {
    SimHarness sim(Options(c.options));
    const auto reports = Reports(c.flow);
    std::size_t answered = 0;
    while (answered < reports.size() && sim.Exchange(reports[answered])) {
      ++answered;
    }
    EXPECT_EQ(answered, c.point) << c.label;
    // Skips the report that met the point and sends the rest: a silent adapter stays silent from
    // there on, and one that left does not hear them.
    for (std::size_t i = answered + 1; i < reports.size(); ++i) {
      EXPECT_FALSE(sim.Exchange(reports[i])) << c.label << ": answered report " << i;
    }
    sim.loop.RunFor(milliseconds(10000));
    EXPECT_EQ(sim.adapter.attached(), !c.leaves) << c.label;
    EXPECT_EQ(sim.port.Count(Kind::kDetach), c.leaves ? 1U : 0U) << c.label;
    // The one attach is the harness plugging it in; without a back option the adapter stays away.
    EXPECT_EQ(sim.port.Count(Kind::kAttach), 1U) << c.label << ": came back";
    EXPECT_TRUE(sim.adapter.protocolErrors().empty()) << c.label;
  }
}

// The answer faults change only the answer at their point; the same request later is answered
// as usual.
TEST(SimulatedAdapter, AnswerFaultsChangeTheAnswerAtTheirPointOnly) {
  using Event = RecordingPort::Event;
  IspReport status = Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
  status[1] = USBUID_ISP_EFM8_CMD_DEVICE_STATUS;  // the answer as a healthy adapter sends it
  status[63] = 0;
  IspReport wrong = status;
  // The status code is 7, and 7 with 0x80 added is 0x87. The code stands in bytes 1 and 4 of the
  // answer, so both change.
  wrong[1] = wrong[4] = 0x87;  // the status code with its top bit flipped
  struct Row {
    const char* options;
    std::vector<Event> atThePoint;
  };
  // A short answer keeps its full content and just reports 5 bytes delivered. Failed reads are a
  // single event placed before the answer, with their number in count, so three failures are one
  // event and not three.
  const Row rows[] = {
      {"", {{Kind::kInput, status, 64}}},
      {"wrong-code=status", {{Kind::kInput, wrong, 64}}},
      {"short=status", {{Kind::kInput, status, 5}}},
      {"duplicate=status", {{Kind::kInput, status, 64}, {Kind::kInput, status, 64}}},
      {"read-fail=status", {{Kind::kFailReads, {}, 1}, {Kind::kInput, status, 64}}},
      {"read-fail=status,read-fail-times=3",
       {{Kind::kFailReads, {}, 3}, {Kind::kInput, status, 64}}},
      {"read-fail=version", {{Kind::kInput, status, 64}}},  // another point: nothing changes
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    SimHarness sim(Options(row.options));
    // The second pass sends the same request to the same adapter, which shows that the fault was
    // used up by the first.
    for (const bool first : {true, false}) {
      sim.port.events.clear();
      // Exchange returns nothing when more than one event comes, as the duplicate and read-fail
      // rows expect, so the events are read directly.
      sim.adapter.OnOutputReport(Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));
      sim.loop.RunFor(milliseconds(sim.latencyMs));
      const std::vector<Event> expected =
          first ? row.atThePoint : std::vector<Event>{{Kind::kInput, status, 64}};
      ASSERT_EQ(sim.port.events.size(), expected.size()) << (first ? "first" : "second");
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sim.port.events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(sim.port.events[i].report, expected[i].report) << i;
        EXPECT_EQ(sim.port.events[i].count, expected[i].count) << i;
      }
    }
  }
}

// A write that fails never reaches the adapter: it is not counted and changes nothing, and the
// fault fires once.
TEST(SimulatedAdapter, AWriteFaultFailsTheWriteAtItsPointOnce) {
  SimHarness sim(Options("boot=1,write-fail=image0:2"));
  const auto reports = Reports(Flow::kImage0);
  // FailsWrite is asked before a report is handed over, and the report is delivered only if it
  // says no.
  EXPECT_FALSE(sim.adapter.FailsWrite(reports[0]));
  ASSERT_TRUE(sim.Exchange(reports[0]));  // the erase
  ASSERT_FALSE(sim.adapter.FailsWrite(reports[1]));
  ASSERT_TRUE(sim.Exchange(reports[1]));
  EXPECT_TRUE(sim.adapter.FailsWrite(reports[2]));
  EXPECT_EQ(sim.adapter.sliceCount(SimTarget::kImage0), 1U);
  EXPECT_FALSE(sim.adapter.FailsWrite(reports[2])) << "fired twice";
  // Slice 2 is still the next one expected, because the failed write did not reach the adapter.
  EXPECT_TRUE(sim.Exchange(reports[2]));
  EXPECT_EQ(sim.adapter.image0Flash().size(), 2U * kSliceSize);
}

// Leaving with a way back: the adapter powers up afresh after T ms with what its flash holds,
// in the application while the microcontroller's image is whole, in the boot loader once its
// erase has begun.
TEST(SimulatedAdapter, LeavingWithBackComesBackAsARealAdapterWould) {
  struct Row {
    const char* options;
    std::size_t answered;  // reports answered before the point
    std::size_t image0Bytes;
    Flow flow;
    bool bootLoader;
  };
  // In the chip 1 and chip 2 rows image 0 is untouched, so the application comes back. leave=erase
  // gets no answer, yet the erase has begun and the boot loader returns. With image0:3 the erase
  // and two slices were answered, and those 2 * 59 = 118 bytes survive the restart.
  const Row rows[] = {
      {"leave=chip1-erase,back=500", 2, 0, Flow::kChip1, false},
      {"leave=chip2:2,back=500", 2, 0, Flow::kChip2, false},
      {"boot=1,leave=erase,back=500", 0, 0, Flow::kImage0, true},
      {"boot=1,leave=image0:3,back=500", 3, 2 * kSliceSize, Flow::kImage0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    SimHarness sim(Options(row.options));
    const auto reports = Reports(row.flow);
    std::size_t answered = 0;
    while (answered < reports.size() && sim.Exchange(reports[answered])) {
      ++answered;
    }
    EXPECT_EQ(answered, row.answered);
    // One millisecond more is still well short of the 500 ms, so the adapter must be away here.
    sim.loop.RunFor(milliseconds(1));
    EXPECT_FALSE(sim.adapter.attached());
    EXPECT_EQ(sim.port.Count(Kind::kDetach), 1U);
    sim.loop.RunFor(milliseconds(500));
    EXPECT_TRUE(sim.adapter.attached());
    // One attach from the harness and one from the return.
    EXPECT_EQ(sim.port.Count(Kind::kAttach), 2U);
    EXPECT_EQ(sim.adapter.interfacePath(), "sim:pelorix#2");
    EXPECT_EQ(sim.adapter.inBootLoader(), row.bootLoader);
    EXPECT_EQ(sim.adapter.image0Flash().size(), row.image0Bytes);
    const auto answer = sim.Exchange(Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[5] & 1, row.bootLoader ? 1 : 0);
    sim.loop.RunFor(milliseconds(10000));
    EXPECT_EQ(sim.port.Count(Kind::kAttach), 2U) << "left again";
  }
}

// A report with another id than the adapter's is not its report: ignored, not counted, and told.
TEST(SimulatedAdapter, AReportWithAnotherIdIsIgnored) {
  for (const int id : {0, 1, 3}) {
    SCOPED_TRACE(id);
    // The leave point is there as a probe: if the report were taken as a status request, the
    // adapter would detach.
    SimHarness sim(Options("leave=status"));
    IspReport status = Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
    status[0] = static_cast<std::uint8_t>(id);
    EXPECT_FALSE(sim.Exchange(status));
    EXPECT_TRUE(sim.adapter.attached()) << "counted as the point";
    EXPECT_EQ(sim.adapter.requestCount(USBUID_ISP_EFM8_CMD_DEVICE_STATUS), 0U);
    ASSERT_EQ(sim.adapter.protocolErrors().size(), 1U);
    EXPECT_NE(sim.adapter.protocolErrors()[0].find("report id"), std::string::npos);
  }
}

TEST(SimulatedAdapter, UnplugDropsTheAnswerInFlightAndReplugIsAFreshStart) {
  SimHarness sim(Options("boot=1,leave=erase"));
  EXPECT_FALSE(sim.Exchange(Request(USBUID_ISP_EFM8_CMD_ERASE, {1})));
  sim.loop.RunFor(milliseconds(100));
  sim.adapter.Plug();  // the point fired once and is spent
  EXPECT_EQ(sim.adapter.interfacePath(), "sim:pelorix#2");
  ASSERT_TRUE(sim.Exchange(Request(USBUID_ISP_EFM8_CMD_ERASE, {1})));
  const std::vector<std::uint8_t> bytes(59, 0x22);
  ASSERT_TRUE(sim.Exchange(Slice(1, bytes)));

  sim.port.events.clear();
  // Unplugged before the loop runs, so the answer to slice 2 is still pending.
  sim.adapter.OnOutputReport(Slice(2, bytes));
  sim.adapter.Unplug();
  // Unplug tells the port directly, unlike a jump, whose detach waits for the loop.
  ASSERT_EQ(sim.port.events.size(), 1U);
  EXPECT_EQ(sim.port.events[0].kind, Kind::kDetach);
  sim.loop.RunFor(milliseconds(100));
  EXPECT_EQ(sim.port.events.size(), 1U) << "an unplugged adapter answered";

  // Erased without a new IMAGE_INFO: the boot loader runs again, with no image open.
  sim.adapter.Plug();
  EXPECT_EQ(sim.adapter.interfacePath(), "sim:pelorix#3");
  EXPECT_TRUE(sim.adapter.inBootLoader());
  // Slice 3 would be next in sequence, so the refusal comes from the lost open state and not from
  // the number.
  const auto answer = sim.Exchange(Slice(3, bytes));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[4], static_cast<std::uint8_t>(SliceStatus::kNoImageOpen));
  // Slice 2 was stored although its answer was dropped: a host that missed an answer cannot
  // conclude that the data was not written.
  EXPECT_EQ(sim.adapter.image0Flash().size(), 2 * bytes.size());
}

TEST(SimulatedAdapter, DestroyedWithWorkPendingLeavesNothingBehind) {
  // Loop and port outlive both adapters, so work left in the loop would run after its adapter is
  // gone.
  EventLoop loop(EventLoop::ClockKind::kVirtual);
  RecordingPort port;
  {
    SimulatedAdapter adapter(loop, SimConfig{}, port);
    adapter.Plug();
    adapter.OnOutputReport(Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));
  }
  {
    SimulatedAdapter adapter(loop, SimConfig{}, port);
    adapter.Plug();
    // A jump leaves a detach and a rejoin pending, where the first adapter had an answer.
    adapter.OnOutputReport(Request(USBUID_ISP_EFM8_CMD_JUMP_ISP));
  }
  // Drops the attach events from the two Plug calls, so whatever is recorded after this comes from
  // leftover work.
  port.events.clear();
  loop.RunFor(milliseconds(5000));
  EXPECT_TRUE(port.events.empty());
  EXPECT_FALSE(loop.HasPendingWork());
}

}  // namespace
}  // namespace quellmark::test
