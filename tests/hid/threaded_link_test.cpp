// The link's writer, reader thread and their life with removals and the stop, over a backend
// whose handles the test scripts. The threads are real; waits are bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/event_loop.h"
#include "hid/threaded_hid_link.h"
#include "tests/hid/scripted_hid_backend.h"
#include "tests/support/recording_log.h"
#include "tests/support/send_error_log.h"

namespace quellmark {
namespace {

using test::HandleProbe;
using test::RecordingLog;
using test::ScriptedHidBackend;

struct Heard final : HidLinkEvents {
  explicit Heard(MessageLog& log) : sendErrors(log) {}
  test::SendErrorLog sendErrors;  // as the engine would log them
  std::vector<std::vector<std::uint8_t>> reports;
  std::vector<std::uint16_t> counts;
  int removals = 0;
  int arrivals = 0;
  void OnIspReport(const IspReport& report, std::uint16_t count) override {
    reports.emplace_back(report.begin(), report.end());
    counts.push_back(count);
  }
  void OnHidArrival() override { ++arrivals; }
  void OnAdapterRemoved() override { ++removals; }
  void OnSendError(std::uint32_t code) override { sendErrors.OnSendError(code); }
};

// Opens the adapter and lets the reader read it, as detection does.
void OpenAndWake(HidLink& link) {
  ASSERT_EQ(link.OpenHidDevice(0x10C4, 0xF402, 0x0100), 1);
  link.WakeReader();
}

// The link as detection leaves it: threads running, the adapter open, the reader woken.
void StartAndOpen(HidLink& link) {
  link.StartLinkThreads();
  OpenAndWake(link);
}

class Rig {
 public:
  Rig() { link->SetEvents(&heard); }

  // Runs the loop until `done` holds (at most 5 s of real time).
  template <class Pred>
  bool Pump(Pred done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) {
        return false;
      }
      loop.RunFor(std::chrono::milliseconds(2));
    }
    return true;
  }
  void Feed(std::vector<std::uint8_t> report) {
    backend.readProbe->Change([&] { backend.readProbe->reports.push_back(std::move(report)); });
  }
  bool ReaderBlocked() {
    return backend.readProbe->WaitFor([this] { return backend.readProbe->reading; });
  }
  void Remove() { link->OnDeviceChange({DeviceChangeKind::kRemoval, true, backend.path}); }

  EventLoop loop{EventLoop::ClockKind::kReal};
  RecordingLog log;
  ScriptedHidBackend backend;
  Heard heard{log};
  std::unique_ptr<ThreadedHidLink> link = std::make_unique<ThreadedHidLink>(backend, loop);
};

IspReport Request(std::uint8_t first) {
  IspReport r{};
  r[0] = first;
  for (std::size_t i = 1; i < r.size(); ++i) {
    r[i] = static_cast<std::uint8_t>(i);
  }
  return r;
}

// The report id is the engine's to set: the link writes the bytes it is given.
TEST(ThreadedLinkWriter, WritesTheReportAsBuiltCutToTheOutputLength) {
  Rig rig;
  rig.backend.caps.outputReportLength = 33;
  StartAndOpen(*rig.link);
  rig.link->SendReport(Request(0x55));
  ASSERT_EQ(rig.backend.writeProbe->written.size(), 1U);
  const std::vector<std::uint8_t>& out = rig.backend.writeProbe->written[0];
  ASSERT_EQ(out.size(), 33U);
  EXPECT_EQ(out[0], 0x55);
  for (std::size_t i = 1; i < out.size(); ++i) {
    EXPECT_EQ(out[i], i) << "byte " << i;
  }
  EXPECT_TRUE(rig.log.entries.empty());
}

TEST(ThreadedLinkWriter, AWriteThatCannotStartLogsOneLineAndChangesNothing) {
  struct Row {
    const char* name;
    bool open;
    std::uint32_t error;
    const char* line;
  };
  for (const Row& row : {Row{"no handle open", false, 0, "Send Error,Error Code is:0x6\r\n"},
                         Row{"device gone", true, 0x48F, "Send Error,Error Code is:0x48f\r\n"}}) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.backend.writeResults = {{HidWriteStatus::kFailed, row.error}};
    rig.link->StartLinkThreads();
    if (row.open) {
      OpenAndWake(*rig.link);
    }
    const HidLinkState before = rig.link->State();
    rig.link->SendReport(Request(2));
    ASSERT_EQ(rig.log.entries.size(), 1U);
    EXPECT_EQ(rig.log.entries[0].text, row.line);
    const HidLinkState& after = rig.link->State();
    EXPECT_EQ(after.deviceFound, before.deviceFound);
    EXPECT_EQ(after.writeOpen, before.writeOpen);
    EXPECT_EQ(after.readOpen, before.readOpen);
  }
}

TEST(ThreadedLinkWriter, ARequestMadeWhileAWriteIsPendingWaitsForItsCompletion) {
  Rig rig;
  rig.backend.writeResults = {{HidWriteStatus::kPending, 0}, {HidWriteStatus::kDone, 0}};
  StartAndOpen(*rig.link);
  HandleProbe& w = *rig.backend.writeProbe;
  rig.link->SendReport(Request(1));
  rig.link->SendReport(Request(0x77));
  {
    const std::lock_guard<std::mutex> lock(w.mutex);
    ASSERT_EQ(w.written.size(), 1U) << "the second write must not start while the first pends";
  }
  w.Change([&w] { w.releaseWrite = true; });
  ASSERT_TRUE(w.WaitFor([&w] { return w.written.size() == 2; }));
  const std::lock_guard<std::mutex> lock(w.mutex);
  EXPECT_EQ(w.written[0][0], 1);
  EXPECT_EQ(w.written[1][0], 0x77);
  EXPECT_EQ(w.written[1][1], 1);
  EXPECT_TRUE(rig.log.entries.empty());
}

// Windows takes nearly every write first and reports its failure only when it is collected:
// that failure reaches the log as one refused at once would, on the UI thread.
TEST(ThreadedLinkWriter, AWriteTakenAndThenFailedLogsItsCodeOnce) {
  struct Row {
    const char* name;
    std::uint32_t error;  // 0: the write completes
    std::vector<std::string> lines;
  };
  for (const Row& row :
       {Row{"fails", 0x1F, {"Send Error,Error Code is:0x1f\r\n"}}, Row{"completes", 0, {}}}) {
    SCOPED_TRACE(row.name);
    Rig rig;
    rig.backend.writeResults = {{HidWriteStatus::kPending, 0}, {HidWriteStatus::kDone, 0}};
    StartAndOpen(*rig.link);
    HandleProbe& w = *rig.backend.writeProbe;
    rig.link->SendReport(Request(1));
    rig.link->SendReport(Request(2));
    w.Change([&w, &row] {
      w.releaseError = row.error;
      w.releaseWrite = true;
    });
    ASSERT_TRUE(w.WaitFor([&w] { return w.written.size() == 2; }));
    // The failure is posted before the next write starts; one more turn of the loop delivers it.
    rig.loop.RunFor(std::chrono::milliseconds(50));
    std::vector<std::string> logged;
    for (const auto& entry : rig.log.entries) {
      logged.push_back(entry.text);
    }
    EXPECT_EQ(logged, row.lines);
  }
}

TEST(ThreadedLinkReader, ReadsOnlyOnceAnAdapterIsFoundAndWoken) {
  Rig rig;
  rig.link->StartLinkThreads();
  rig.link->WakeReader();  // before any adapter: wakes, finds nothing, sleeps
  ASSERT_EQ(rig.link->OpenHidDevice(0x10C4, 0xF402, 0x0100), 1);
  HandleProbe& r = *rig.backend.readProbe;
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    EXPECT_EQ(r.readsStarted, 0) << "no read before the wake that follows discovery";
  }
  rig.link->WakeReader();
  ASSERT_TRUE(rig.ReaderBlocked());
  rig.link->WakeReader();  // a second wake does not start a second read
  const std::lock_guard<std::mutex> lock(r.mutex);
  EXPECT_EQ(r.readsStarted, 1);
}

TEST(ThreadedLinkReader, AShortReportArrivesZeroPaddedWithItsTrueCountInOrder) {
  Rig rig;
  StartAndOpen(*rig.link);
  rig.Feed({2, 0xAA, 0xBB, 0xCC, 0xDD});
  rig.Feed(std::vector<std::uint8_t>(64, 7));
  ASSERT_TRUE(rig.Pump([&] { return rig.heard.reports.size() == 2; }));
  EXPECT_EQ(rig.heard.counts, (std::vector<std::uint16_t>{5, 64}));
  const std::vector<std::uint8_t>& first = rig.heard.reports[0];
  EXPECT_EQ(first[4], 0xDD);
  for (std::size_t i = 5; i < first.size(); ++i) {
    ASSERT_EQ(first[i], 0) << "byte " << i;
  }
  EXPECT_EQ(rig.heard.reports[1][63], 7);
}

// Nothing wakes the reader during an exchange, so a passing read fault must not end the
// reading: the reader tries again by itself and the update goes on.
TEST(ThreadedLinkReader, ReadFailuresWithinTheBoundAreRetriedWithoutAWake) {
  for (const int failing : {1, ThreadedHidLink::kReadRetries}) {
    SCOPED_TRACE(failing);
    Rig rig;
    rig.link->StartLinkThreads();
    OpenAndWake(*rig.link);
    HandleProbe& r = *rig.backend.readProbe;
    r.Change([&r, failing] {
      r.failuresLeft = failing;
      r.reports.push_back({2, 0x42});
    });
    ASSERT_TRUE(rig.Pump([&] { return rig.heard.reports.size() == 1; }));
    EXPECT_EQ(rig.heard.reports[0][1], 0x42);
    EXPECT_TRUE(r.WaitFor([&r, failing] { return r.readsStarted == failing + 2 && r.reading; }))
        << "the reader reads on after the report";
    EXPECT_EQ(rig.heard.removals, 0);
    EXPECT_TRUE(rig.link->State().deviceFound);
  }
}

TEST(ThreadedLinkReader, AHandleThatKeepsFailingCountsAsRemovedAndIsNotReadAgain) {
  Rig rig;
  StartAndOpen(*rig.link);
  HandleProbe& r = *rig.backend.readProbe;
  const auto failing = std::chrono::steady_clock::now();
  r.Change([&r] { r.failure = HidReadStatus::kFailed; });
  ASSERT_TRUE(rig.Pump([&] { return rig.heard.removals == 1; }));
  EXPECT_FALSE(rig.link->State().deviceFound);
  // The waits between the tries double from 20 ms, so a fault that passes within 300 ms is
  // ridden out rather than taken for an unplug.
  EXPECT_GE(std::chrono::steady_clock::now() - failing, std::chrono::milliseconds(300))
      << "the reader gave up too soon";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::lock_guard<std::mutex> lock(r.mutex);
  EXPECT_EQ(r.readsStarted, 1 + ThreadedHidLink::kReadRetries) << "the reader spun";
}

TEST(ThreadedLinkRemoval, RemovalDuringABlockedReadReachesNobodyAndLeavesTheReaderIdle) {
  Rig rig;
  StartAndOpen(*rig.link);
  ASSERT_TRUE(rig.ReaderBlocked());
  HandleProbe& r = *rig.backend.readProbe;
  r.Change([&r] {
    r.reportOnCancel = true;
    r.reports.push_back({2, 0x99});
  });
  rig.Remove();
  EXPECT_FALSE(rig.link->State().deviceFound);
  ASSERT_TRUE(r.WaitFor([&r] { return r.destroyed; })) << "the read handle was never released";
  EXPECT_FALSE(r.destroyedWithTransferPending);
  rig.loop.RunFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(rig.heard.reports.empty()) << "a report read after the removal was delivered";
  EXPECT_EQ(rig.heard.removals, 1);
  const std::lock_guard<std::mutex> lock(r.mutex);
  EXPECT_EQ(r.readsStarted, 1);
}

TEST(ThreadedLinkReader, AReportReadOnAReplacedOpeningReachesNobody) {
  Rig rig;
  StartAndOpen(*rig.link);
  ASSERT_TRUE(rig.ReaderBlocked());
  std::shared_ptr<HandleProbe> old = rig.backend.readProbe;
  old->Change([&old] {
    old->reportOnCancel = true;
    old->reports.push_back({2, 0x11});
  });
  OpenAndWake(*rig.link);  // a new discovery while the adapter is open
  ASSERT_TRUE(old->WaitFor([&old] { return old->destroyed; }));
  EXPECT_FALSE(old->destroyedWithTransferPending);
  rig.Feed({2, 0x22});
  ASSERT_TRUE(rig.Pump([&] { return !rig.heard.reports.empty(); }));
  rig.loop.RunFor(std::chrono::milliseconds(10));
  ASSERT_EQ(rig.heard.reports.size(), 1U);
  EXPECT_EQ(rig.heard.reports[0][1], 0x22) << "the old opening's report was delivered";
}

TEST(ThreadedLinkRemoval, RemovalWithAWriteInFlightDropsWhatWaitsBehindIt) {
  Rig rig;
  rig.backend.writeResults = {{HidWriteStatus::kPending, 0}};
  StartAndOpen(*rig.link);
  rig.link->SendReport(Request(2));
  rig.link->SendReport(Request(2));  // queued behind the pending one
  HandleProbe& w = *rig.backend.writeProbe;
  rig.Remove();
  ASSERT_TRUE(w.WaitFor([&w] { return w.destroyed; }));
  EXPECT_FALSE(w.destroyedWithTransferPending);
  const std::lock_guard<std::mutex> lock(w.mutex);
  EXPECT_EQ(w.written.size(), 1U);
  EXPECT_TRUE(rig.log.entries.empty());
}

TEST(ThreadedLinkRemoval, AReadEndingWithTheDeviceGoneCountsAsItsRemoval) {
  Rig rig;
  StartAndOpen(*rig.link);
  HandleProbe& r = *rig.backend.readProbe;
  r.Change([&r] { r.failure = HidReadStatus::kGone; });
  ASSERT_TRUE(rig.Pump([&] { return rig.heard.removals == 1; }));
  EXPECT_FALSE(rig.link->State().deviceFound);
  EXPECT_TRUE(rig.heard.reports.empty());
  // The platform's own notice arriving afterwards changes nothing more.
  EXPECT_TRUE(rig.link->OnDeviceChange({DeviceChangeKind::kRemoval, true, "/DEV/HIDRAW0"}));
  EXPECT_EQ(rig.heard.removals, 1);
}

TEST(ThreadedLinkLifecycle, DestroyingTheLinkWithAReadPendingEndsTheReadFirst) {
  Rig rig;
  StartAndOpen(*rig.link);
  ASSERT_TRUE(rig.ReaderBlocked());
  std::shared_ptr<HandleProbe> r = rig.backend.readProbe;
  rig.link.reset();
  EXPECT_TRUE(r->destroyed);
  EXPECT_FALSE(r->destroyedWithTransferPending);
  rig.loop.RunFor(std::chrono::milliseconds(10));  // anything it posted must do nothing now
  EXPECT_TRUE(rig.heard.reports.empty());
}

TEST(ThreadedLinkLifecycle, AReportCompletingWithTheStopIsHandledFirst) {
  Rig rig;
  StartAndOpen(*rig.link);
  ASSERT_TRUE(rig.ReaderBlocked());
  HandleProbe& r = *rig.backend.readProbe;
  r.Change([&r] {
    r.reportOnCancel = true;
    r.reports.push_back({2, 0x42});
  });
  rig.link->StopLinkThreads();
  EXPECT_FALSE(rig.link->State().threadsStarted);
  ASSERT_TRUE(rig.Pump([&] { return rig.heard.reports.size() == 1; }));
  EXPECT_EQ(rig.heard.reports[0][1], 0x42);
}

// A thread the system cannot start leaves the link without threads, and the program running.
TEST(ThreadedLinkLifecycle, AThreadThatCannotStartLeavesThreadsStartedClear) {
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    Rig rig;
    int started = 0;
    rig.link->SetThreadStarter([&started, failing](std::function<void()> body) {
      if (++started == failing) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      return std::thread(std::move(body));
    });
    rig.link->StartLinkThreads();
    EXPECT_FALSE(rig.link->State().threadsStarted);
    rig.link->StopLinkThreads();  // the thread that did start is gone: this returns
    rig.link.reset();
  }
}

TEST(ThreadedLinkLifecycle, StartAndStopWithoutAnAdapter) {
  Rig rig;
  rig.link->StartLinkThreads();
  EXPECT_TRUE(rig.link->State().threadsStarted);
  rig.link->WakeReader();
  rig.link->StopLinkThreads();
  EXPECT_FALSE(rig.link->State().threadsStarted);
  EXPECT_TRUE(rig.log.entries.empty());
}

}  // namespace
}  // namespace quellmark
