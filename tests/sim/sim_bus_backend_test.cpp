// The simulated bus's handles and the virtual clock: a report on its way to a reader holds the
// clock still; one waiting in a handle nobody reads must not.
#include "sim/bus/sim_bus_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "base/event_loop.h"
#include "sim/sim_bus_port.h"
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

}  // namespace
}  // namespace quellmark
