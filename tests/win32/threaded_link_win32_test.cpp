// The threaded link over the Windows HID backend: its threads start and stop on a machine
// without the adapter, and a write the system refuses at once becomes the one send error line.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "hid/threaded_hid_link.h"
#include "hid/win32/win32_hid_backend.h"
#include "hid/win32/win32_hid_handle.h"
#include "protocol/isp_report.h"
#include "tests/support/recording_log.h"
#include "tests/support/send_error_log.h"

namespace quellmark {
namespace {

using test::RecordingLog;

constexpr std::chrono::milliseconds kSettle{300};

IspReport StatusRequest() {
  IspReport report{};
  report[0] = kReportId;
  report[1] = USBUID_ISP_EFM8_CMD_DEVICE_STATUS;
  report[2] = kSignature0;
  report[3] = kSignature1;
  report[4] = USBUID_ISP_EFM8_CMD_DEVICE_STATUS;
  return report;
}

// The real backend, except for one interface that looks like the adapter and whose write handle
// is a Win32 handle over INVALID_HANDLE_VALUE, as an adapter whose handle has gone bad.
class AdapterWithBadWriteHandle final : public HidBackend {
 public:
  std::optional<std::vector<std::string>> EnumerateInterfaces() override {
    return std::vector<std::string>{kPath};
  }
  std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& /*path*/) override {
    return std::make_unique<Query>();
  }
  std::unique_ptr<HidHandle> OpenForRead(const std::string& /*path*/) override { return nullptr; }
  std::unique_ptr<HidHandle> OpenForWrite(const std::string& /*path*/) override {
    return Win32HidHandle::Adopt(INVALID_HANDLE_VALUE);
  }
  std::uint32_t InvalidHandleError() const override { return real_.InvalidHandleError(); }

  static constexpr const char* kPath = "\\\\?\\hid#vid_10c4&pid_f402#stand-in";

 private:
  class Query final : public HidQueryHandle {
   public:
    std::optional<HidAttributes> Attributes() override {
      return HidAttributes{0x10C4, 0xF402, 0x0100};
    }
    std::optional<HidCapabilities> Capabilities() override {
      return HidCapabilities{0xFF00, 0x0002, 64, 64};
    }
  };
  Win32HidBackend real_;
};

TEST(Win32ThreadedLinkTest, ThreadsStartAndStopWithNoAdapter) {
  Win32HidBackend backend;
  EventLoop loop(EventLoop::ClockKind::kReal);
  RecordingLog log;
  test::SendErrorLog events(log);
  ThreadedHidLink link(backend, loop);
  link.SetEvents(&events);

  link.StartLinkThreads();
  EXPECT_TRUE(link.State().threadsStarted);
  EXPECT_EQ(link.OpenHidDevice(0x10C4, 0xF402, 0x0100), 0);
  link.WakeReader();  // an idle reader wakes, finds no adapter and sleeps again
  loop.RunFor(kSettle);
  link.StopLinkThreads();
  EXPECT_FALSE(link.State().threadsStarted);
  EXPECT_TRUE(log.entries.empty()) << log.Joined();
}

struct SendErrorCase {
  const char* label;
  bool openAdapter;
};

TEST(Win32ThreadedLinkTest, AWriteRefusedAtOnceGivesOneSendErrorLineWithCode6) {
  const SendErrorCase cases[] = {
      {"no adapter open", false},
      {"adapter whose write handle is invalid", true},
  };
  for (const SendErrorCase& c : cases) {
    SCOPED_TRACE(c.label);
    AdapterWithBadWriteHandle backend;
    EventLoop loop(EventLoop::ClockKind::kReal);
    RecordingLog log;
    test::SendErrorLog events(log);
    ThreadedHidLink link(backend, loop);
    link.SetEvents(&events);
    link.StartLinkThreads();
    if (c.openAdapter) {
      ASSERT_EQ(link.OpenHidDevice(0x10C4, 0xF402, 0x0100), 1);
      ASSERT_TRUE(link.State().writeOpen);
    }

    link.SendReport(StatusRequest());
    loop.RunFor(kSettle);
    link.StopLinkThreads();

    ASSERT_EQ(log.entries.size(), 1U) << log.Joined();
    EXPECT_EQ(log.entries[0].text, "Send Error,Error Code is:0x6\r\n");
    EXPECT_EQ(log.entries[0].colour, kLogBlack);
  }
}

}  // namespace
}  // namespace quellmark
