// The session's stops on the virtual clock: a stop asked for before and during an update, the
// give-up bound, which counts only the adapter's silence after a request, and the span the
// session reports as an update under way, whatever ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/bus/sim_link.h"
#include "sim/simulated_adapter.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/front_end_doubles.h"
#include "tests/support/memory_exe_file.h"
#include "tests/support/recording_log.h"
#include "ui/interrupted_update.h"
#include "ui/update_session.h"
#include "ui/windowless_controls.h"

namespace quellmark {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The console program's wiring over the simulated adapter, with a stop asked for when `when`
// first holds (checked every virtual millisecond).
struct StopRun {
  StopRun(const std::string& simOptions, std::function<bool(StopRun&)> when,
          const std::function<void(StopRun&, UpdateSession::Options&)>& tune = {}) {
    EXPECT_EQ(ParseSimOptions(simOptions, config), "");
    exe = fx.Bytes();
    seams.openExecutable = [this] { return std::make_unique<test::MemoryExeFile>(exe); };
    adapter = std::make_unique<SimulatedAdapter>(loop, config, link);
    link.Carry(adapter.get());
    UpdateSession::Options options;
    options.pressUpdate = true;
    options.giveUpAfter = seconds(30);
    if (tune) {
      tune(*this, options);
    }
    session = std::make_unique<UpdateSession>(loop, link, log, dialog, results, seams, options);
    link.SetEvents(session.get());
    adapter->Plug();
    session->Start();
    if (when) {
      Watch(std::move(when));
    }
    outcome = session->Run();
    endedAt = loop.Now();
  }

  void Watch(std::function<bool(StopRun&)> when) {
    loop.CallAfter(milliseconds(1), [this, when = std::move(when)]() mutable {
      if (!when(*this)) {
        Watch(std::move(when));
        return;
      }
      stopState = session->engine().View().updateState;
      stoppedAt = loop.Now();
      slicesAtStop = adapter->sliceCount(SimTarget::kImage0);
      logAtStop = log.entries.size();
      session->Interrupt();
    });
  }

  SimConfig config;
  test::ExecutableFixture fx;
  std::vector<std::uint8_t> exe;
  BundleLoaderSeams seams;
  EventLoop loop{EventLoop::ClockKind::kVirtual};
  test::RecordingLog log;
  test::DiscardProgressView view;
  WindowlessControls dialog{loop, view};
  test::MemoryResultFile results;
  SimLink link{loop};
  std::unique_ptr<SimulatedAdapter> adapter;
  std::unique_ptr<UpdateSession> session;
  SessionOutcome outcome = SessionOutcome::kNoAnswer;
  std::optional<UpdateState> stopState;
  EventLoop::Duration stoppedAt{};
  EventLoop::Duration endedAt{};
  std::uint32_t slicesAtStop = 0;
  std::size_t logAtStop = 0;
};

bool InImage0(StopRun& r, std::uint32_t slices) {
  return r.adapter->sliceCount(SimTarget::kImage0) >= slices;
}

TEST(UpdateSessionStop, BeforeTheUpdateEndsAtOnce) {
  StopRun r("", [](StopRun& run) { return run.loop.Now() >= seconds(1); });
  EXPECT_EQ(r.outcome, SessionOutcome::kInterrupted);
  EXPECT_EQ(r.endedAt, r.stoppedAt);
  EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_DEVICE_STATUS), 0U);
  EXPECT_EQ(DescribeInterruptedUpdate(*r.stopState, "quellmark"), "");
}

TEST(UpdateSessionStop, DuringImage0StopsAfterTheAnswerInFlight) {
  StopRun r("", [](StopRun& run) { return InImage0(run, 100); });
  EXPECT_EQ(r.outcome, SessionOutcome::kInterrupted);
  // The slice in flight was answered; none went out after it, and nothing more was logged.
  EXPECT_EQ(r.adapter->sliceCount(SimTarget::kImage0), r.slicesAtStop);
  EXPECT_EQ(r.log.entries.size(), r.logAtStop);
  EXPECT_LT(r.endedAt - r.stoppedAt, seconds(1));
  EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_CHECKSUM), 0U);
  const std::string told = DescribeInterruptedUpdate(*r.stopState, "quellmark");
  EXPECT_NE(told.find("boot loader with its firmware erased or half-written"), std::string::npos)
      << told;
  EXPECT_NE(told.find("run quellmark again to finish the update"), std::string::npos) << told;
}

TEST(UpdateSessionStop, AnAdapterThatNoLongerAnswersIsNotWaitedFor) {
  StopRun r("silent=image0:50", [](StopRun& run) { return InImage0(run, 50); });
  EXPECT_EQ(r.outcome, SessionOutcome::kInterrupted);
  EXPECT_EQ(r.endedAt - r.stoppedAt, seconds(2));
}

TEST(UpdateSessionStop, TheQuestionDoesNotCountAsTheAdapterSilence) {
  // The user answers a minute after being asked, twice the give-up bound; the adapter has been
  // asked nothing meanwhile.
  StopRun r("", {}, [](StopRun& run, UpdateSession::Options& options) {
    options.pressUpdate = false;
    options.askToUpdate = [&run](std::function<void(bool)> answer) {
      run.loop.CallAfter(seconds(60), [answer = std::move(answer)] { answer(true); });
    };
  });
  EXPECT_EQ(r.outcome, SessionOutcome::kUpdated);
}

TEST(UpdateSessionStop, AQuestionOpenWhenStoppedIsLeftUnanswered) {
  std::function<void(bool)> pending;
  StopRun r(
      "", [&pending](StopRun&) { return static_cast<bool>(pending); },
      [&pending](StopRun&, UpdateSession::Options& options) {
        options.pressUpdate = false;
        options.askToUpdate = [&pending](std::function<void(bool)> answer) {
          pending = std::move(answer);
        };
      });
  EXPECT_EQ(r.outcome, SessionOutcome::kInterrupted);
  // A "yes" typed after the stop presses nothing.
  pending(true);
  EXPECT_EQ(r.adapter->requestCount(USBUID_ISP_EFM8_CMD_JUMP_ISP), 0U);
}

// Everything the adapter has received so far, requests and slices.
std::uint32_t ReportsReceived(const SimulatedAdapter& adapter) {
  std::uint32_t total = 0;
  for (int command = 0; command < 256; ++command) {
    total += adapter.requestCount(static_cast<std::uint8_t>(command));
  }
  for (const SimTarget target : {SimTarget::kImage0, SimTarget::kChip1, SimTarget::kChip2}) {
    total += adapter.sliceCount(target);
  }
  return total;
}

TEST(UpdateSessionSpan, ToldFromUpdateToEveryEnding) {
  struct Row {
    const char* label;
    const char* sim;
    SessionOutcome outcome;
    bool stopInImage0;
    bool press;
    bool underWay;  // whether an update was under way at all
  };
  const Row rows[] = {
      {"updated", "", SessionOutcome::kUpdated, false, true, true},
      {"erase error", "erase-error=1", SessionOutcome::kUpdateFailed, false, true, true},
      {"unplugged mid-image", "leave=image0:100", SessionOutcome::kUpdateFailed, false, true, true},
      {"silent mid-image", "silent=image0:50", SessionOutcome::kNoAnswer, false, true, true},
      {"stopped mid-image", "", SessionOutcome::kInterrupted, true, true, true},
      {"never back from its restart", "leave=jump-isp", SessionOutcome::kNoAnswer, false, true,
       true},
      {"nothing to do", "version=V309", SessionOutcome::kNothingToDo, false, true, false},
      {"declined", "", SessionOutcome::kDeclined, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    struct Told {
      bool underWay;
      std::uint32_t receivedSoFar;
    };
    std::vector<Told> told;
    StopRun r(row.sim,
              row.stopInImage0
                  ? std::function<bool(StopRun&)>([](StopRun& run) { return InImage0(run, 100); })
                  : nullptr,
              [&told, &row](StopRun& run, UpdateSession::Options& options) {
                options.pressUpdate = row.press;
                options.updateUnderWay = [&told, &run](bool underWay) {
                  told.push_back({underWay, ReportsReceived(*run.adapter)});
                };
              });
    EXPECT_EQ(r.outcome, row.outcome);
    if (!row.underWay) {
      EXPECT_TRUE(told.empty());
      continue;
    }
    ASSERT_EQ(told.size(), 2U);
    EXPECT_TRUE(told[0].underWay);
    EXPECT_FALSE(told[1].underWay);
    // Held before the update's first request, let go after its last: the status and version
    // questions (two) came before it, and nothing was sent after it.
    EXPECT_EQ(told[0].receivedSoFar, 2U);
    EXPECT_EQ(told[1].receivedSoFar, ReportsReceived(*r.adapter));
  }
}

}  // namespace
}  // namespace quellmark
