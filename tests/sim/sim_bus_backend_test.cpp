// The simulated bus's handles and the virtual clock: a report on its way to a reader holds the
// clock still; one waiting in a handle nobody reads must not.
#include "sim/bus/sim_bus_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "base/event_loop.h"
#include "protocol/isp_report.h"
#include "sim/sim_bus_port.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"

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

}  // namespace
}  // namespace quellmark
