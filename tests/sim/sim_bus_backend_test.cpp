// The simulated bus's handles and the virtual clock: a report on its way to a reader holds the
// clock still; one waiting in a handle nobody reads must not. And what the links over one bus
// hear of the units leaving and joining it.
#include "sim/bus/sim_bus_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

#include "base/event_loop.h"
#include "hid/hid_discovery.h"
#include "protocol/isp_report.h"
#include "sim/sim_bus_port.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"
#include "tests/support/front_end_doubles.h"
#include "tests/support/sim_run.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

struct QuietPort final : SimBusPort {
  void DeliverInput(const IspReport& /*report*/) override {}
  void Detach() override {}
  void Attach() override {}
};

TEST(SimBusBackend, OnlyAReportForAnAttendedReaderHoldsTheVirtualClock) {
  struct Row {
    const char* name;
    bool attended;
  };
  for (const Row& row : {Row{"opened, never read", false}, Row{"the reader's handle", true}}) {
    SCOPED_TRACE(row.name);
    EventLoop loop(EventLoop::ClockKind::kVirtual);
    QuietPort port;
    SimulatedAdapter adapter(loop, SimConfig{}, port);
    SimBusBackend bus(loop);
    bus.Carry(&adapter);
    adapter.Plug();
    loop.RunReady();
    std::unique_ptr<HidHandle> handle = bus.OpenForRead(adapter.interfacePath());
    ASSERT_NE(handle, nullptr);
    if (row.attended) {
      handle->ReaderAttends();
    }
    bus.DeliverInput(adapter, IspReport{});
    EXPECT_EQ(loop.HasPendingWork(), row.attended);
    // Either way the report is there for a reader, and reading it ends the announcement.
    std::array<std::uint8_t, kReportSize> buffer{};
    HidReadResult result = handle->Read(buffer);
    EXPECT_EQ(result.status, HidReadStatus::kReport);
    result.transit.reset();
    EXPECT_FALSE(loop.HasPendingWork());
  }
}

// Transfer faults reach the link exactly as the handle contract says a real failure does.
TEST(SimBusBackend, TransferFaultsEndTheHandlesCallsAsARealFailureWould) {
  EventLoop loop(EventLoop::ClockKind::kVirtual);
  QuietPort port;
  SimConfig config;
  ASSERT_EQ(ParseSimOptions("write-fail=version", config), "");
  SimulatedAdapter adapter(loop, config, port);
  SimBusBackend bus(loop);
  bus.Carry(&adapter);
  adapter.Plug();
  std::unique_ptr<HidHandle> reader = bus.OpenForRead(adapter.interfacePath());
  std::unique_ptr<HidHandle> writer = bus.OpenForWrite(adapter.interfacePath());
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);

  IspReport answer{};
  answer[0] = kReportId;
  answer[4] = 0x42;
  bus.FailReads(adapter, 2);
  bus.DeliverInput(adapter, answer, 5);
  std::array<std::uint8_t, kReportSize> buffer{};
  EXPECT_EQ(reader->Read(buffer).status, HidReadStatus::kFailed);
  EXPECT_EQ(reader->Read(buffer).status, HidReadStatus::kFailed);
  const HidReadResult result = reader->Read(buffer);
  EXPECT_EQ(result.status, HidReadStatus::kReport);
  EXPECT_EQ(result.count, 5);
  EXPECT_EQ(buffer[4], 0x42);

  IspReport version{};
  version[0] = kReportId;
  version[2] = kSignature0;
  version[3] = kSignature1;
  version[4] = USBUID_ISP_EFM8_CMD_DEVICE_VERSION;
  version[63] = kTrailer;
  const HidWriteStart failed = writer->StartWrite(version);
  EXPECT_EQ(failed.status, HidWriteStatus::kFailed);
  EXPECT_EQ(failed.error, SimBusBackend::kErrorGenFailure);
  EXPECT_EQ(adapter.requestCount(USBUID_ISP_EFM8_CMD_DEVICE_VERSION), 0U);
  EXPECT_EQ(writer->StartWrite(version).status, HidWriteStatus::kDone);
  EXPECT_EQ(adapter.requestCount(USBUID_ISP_EFM8_CMD_DEVICE_VERSION), 1U);
}

// Two units on one bus, each with a session of its own on a link pinned to it, as a run over
// several units has them. Unit 1's session updates it: after its look at 2 s the unit restarts
// into its boot loader and is back 1.5 s later. Unit 2's session, after the same first look, is
// left with an offer nobody answers, so that only a re-armed arrival timer would scan it again.
// Where the system tells the units apart, unit 1's return is its session's alone.
TEST(SimLink, AUnitsArrivalReArmsOnlyItsOwnSessionsScan) {
  struct Row {
    const char* options;
    std::uint32_t unit2Looks;  // status requests unit 2 had by the end
  };
  for (const Row& row : {Row{"units=2", 1}, Row{"units=2,identity=0", 2}}) {
    SCOPED_TRACE(row.options);
    test::SimSetup bus(row.options, '1', true);
    struct Unit {
      Unit(EventLoop& loop, HidLink& unitLink, SimulatedAdapter& unitAdapter)
          : adapter(unitAdapter), link(unitLink), controls(loop, view) {}
      SimulatedAdapter& adapter;
      HidLink& link;
      test::DiscardLog log;
      test::DiscardProgressView view;
      WindowlessControls controls;
      test::MemoryResultFile results;
      std::unique_ptr<UpdateSession> session;
    };
    Unit units[] = {{bus.loop, bus.link, bus.Unit(1)},
                    {bus.loop, bus.link.AnotherLink(), bus.Unit(2)}};
    for (Unit& unit : units) {
      unit.adapter.Plug();
    }
    for (Unit& unit : units) {
      unit.link.PinUnit(UnitChoiceName({unit.adapter.interfacePath(), unit.adapter.identity()}));
      UpdateSession::Options options;
      if (&unit == &units[0]) {
        options.pressUpdate = true;
      } else {
        options.askToUpdate = [](const std::function<void(bool)>& /*answer*/) {};
      }
      unit.session = std::make_unique<UpdateSession>(bus.loop, unit.link, unit.log, unit.controls,
                                                     unit.results, bus.seams, options);
      unit.link.SetEvents(unit.session.get());
      unit.session->Start();
    }
    // Each session's end quits the loop, which then goes on.
    const auto runUntil = [&bus](EventLoop::Duration at) {
      while (bus.loop.Now() < at) {
        bus.loop.RunFor(at - bus.loop.Now());
      }
    };
    constexpr std::uint8_t kStatus = USBUID_ISP_EFM8_CMD_DEVICE_STATUS;
    // Unit 1 is back at 3.5 s and looked at 8 s later; without its arrival the engine would
    // start looking for it only 15 s into the wait.
    runUntil(std::chrono::milliseconds(12000));
    EXPECT_EQ(units[0].adapter.requestCount(kStatus), 2U);
    EXPECT_EQ(units[1].adapter.requestCount(kStatus), row.unit2Looks);

    runUntil(std::chrono::seconds(40));
    EXPECT_EQ(units[0].session->outcome(), SessionOutcome::kUpdated);
    EXPECT_TRUE(bus.UnitHoldsImages(units[0].adapter, '1'));
    EXPECT_FALSE(units[1].session->outcome());
    EXPECT_EQ(units[1].adapter.requestCount(kStatus), row.unit2Looks);
    for (Unit& unit : units) {
      unit.link.SetEvents(nullptr);
    }
  }
}

}  // namespace
}  // namespace quellmark
