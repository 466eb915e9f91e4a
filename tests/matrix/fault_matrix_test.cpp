// The fault matrix: whole simulated updates of the program, on the virtual clock, with every
// fault the simulator knows put at every point of the update. Whatever the fault, the run ends
// within the bounds on waiting, Close comes back, success is claimed only when the adapter
// holds the bundle's images, the exit code is the one the README promises, and the ending is
// recorded in the update history once, in the words the session's outcome has.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "app/cli/run_endings.h"
#include "tests/matrix/matrix_points.h"
#include "tests/support/sim_run.h"
#include "ui/update_history.h"

namespace quellmark {
namespace {

using test::MatrixFigures;
using test::SimRun;

// Well past every bound; only a run that would never end gets here.
constexpr auto kHangLimit = std::chrono::minutes(10);
// The longest a run may go on after the adapter's last report: the wait for the boot loader and
// the session's own give-up are the longest bounds, 30 s each, plus a scan's timer.
constexpr auto kLongestQuietEnd = std::chrono::seconds(32);

const std::string kSuccessEntry =
    "The firmware update was successful.\r\nDevice Version:V309\r\nPlease disconnect and then "
    "reconnect the Pelorix for the firmware changes to take effect.\r\n";

// The faults, with {} standing for the point.
constexpr const char* kFaultKinds[] = {
    "read-fail={}",  "read-fail={},read-fail-times=5",
    "write-fail={}", "wrong-code={}",
    "short={}",      "duplicate={}",
    "leave={}",      "leave={},back=3000",
    "silent={}",
};

// Sees each report on its way to the session, to know when the adapter last said anything.
class LastReportClock final : public HidLinkEvents {
 public:
  LastReportClock(EventLoop& loop, HidLinkEvents& next) : loop_(loop), next_(next) {}
  void OnIspReport(const IspReport& report, std::uint16_t count) override {
    last = loop_.Now();
    next_.OnIspReport(report, count);
  }
  void OnHidArrival() override { next_.OnHidArrival(); }
  void OnSendError(std::uint32_t code) override { next_.OnSendError(code); }
  void OnAdapterRemoved() override {
    last = loop_.Now();
    next_.OnAdapterRemoved();
  }
  EventLoop::Duration last{0};

 private:
  EventLoop& loop_;
  HidLinkEvents& next_;
};

// The history's ending word for each way the matrix's runs end.
const std::map<SessionOutcome, std::string> kHistoryEnding = {
    {SessionOutcome::kUpdated, "updated"},
    {SessionOutcome::kUpdateFailed, "failed"},
    {SessionOutcome::kNoAdapter, "adapter-gone"},
    {SessionOutcome::kNoAnswer, "not-responding"},
};

void ExpectRecorded(const std::string& history, SessionOutcome outcome) {
  const HistoryRead read = ReadHistory(history);
  if (read.damage) {
    ADD_FAILURE() << "history damaged at line " << read.damage->line << ": " << read.damage->why;
  }
  if (read.records.size() != 1) {
    ADD_FAILURE() << read.records.size() << " history records:\n" << history;
    return;
  }
  const HistoryRecord& record = read.records.front();
  const auto word = kHistoryEnding.find(outcome);
  EXPECT_EQ(record.ending, word == kHistoryEnding.end() ? "?" : word->second);
  EXPECT_EQ(record.versionBefore.value_or("V308"), "V308");
  if (outcome == SessionOutcome::kUpdated) {
    EXPECT_EQ(record.versionAfter, "V309");
    EXPECT_FALSE(record.reason);
  } else if (outcome != SessionOutcome::kNoAdapter) {
    // Something went wrong with the adapter written to, or silent: its version is not known.
    EXPECT_FALSE(record.versionAfter);
    EXPECT_TRUE(record.reason) << record.ending;
  }
}

std::string WithPoint(std::string kind, const std::string& point) {
  for (std::size_t at = kind.find("{}"); at != std::string::npos; at = kind.find("{}")) {
    kind.replace(at, 2, point);
  }
  return kind;
}

MatrixFigures RunFaultMatrix(char plan) {
  MatrixFigures figures;
  test::SimSetup sizes("", plan, true);
  for (const std::string& point : test::UpdatePoints(plan, sizes.fx)) {
    for (const char* kind : kFaultKinds) {
      const std::string options = WithPoint(kind, point);
      SCOPED_TRACE(std::string("plan ") + plan + ": " + options);
      ++figures.rows;
      test::MemoryResultFile results;
      bool hung = false;
      std::unique_ptr<LastReportClock> clock;
      const SimRun r(
          options, plan, results,
          [&hung, &clock](SimRun& run) {
            clock = std::make_unique<LastReportClock>(run.loop, *run.session);
            run.link.SetEvents(clock.get());
            run.loop.CallAfter(kHangLimit, [&run, &hung] {
              hung = true;
              run.session->engine().GiveUpWaiting();
            });
          },
          true);
      const bool endedInBounds = !hung && r.loop.Now() - clock->last <= kLongestQuietEnd;
      if (!endedInBounds) {
        ++figures.hangs;
      }
      EXPECT_TRUE(endedInBounds) << "ended at " << r.loop.Now().count() << " ms, last report at "
                                 << clock->last.count() << " ms";
      EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);

      const auto log = r.Log();
      const bool claimed = std::find(log.begin(), log.end(), kSuccessEntry) != log.end() ||
                           !results.content.empty() || r.outcome == SessionOutcome::kUpdated;
      const bool holds = r.FlashHoldsImages(plan);
      if (claimed && !holds) {
        ++figures.falseSuccesses;
      }
      EXPECT_FALSE(claimed && !holds) << "success claimed over a flash without the images";

      // The README's exit codes: 0 only for an update that succeeded, and then with its entry
      // and its result; otherwise the update failed (1), the adapter was gone before an update
      // started (3) or it stopped answering (6).
      const int code = ExitCodeOf(EndingOf(r.outcome, std::nullopt));
      if (code == 0) {
        EXPECT_EQ(r.outcome, SessionOutcome::kUpdated);
        EXPECT_EQ(results.content, "V309");
      } else {
        EXPECT_TRUE(code == 1 || code == 3 || code == 6) << "exit code " << code;
        EXPECT_EQ(results.content, "");
      }
      ExpectRecorded(results.history, r.outcome);
    }
  }
  return figures;
}

class FaultMatrix : public ::testing::TestWithParam<char> {};

TEST_P(FaultMatrix, EveryFaultEndsWithoutAFalseSuccess) {
  const char plan = GetParam();
  const MatrixFigures f = RunFaultMatrix(plan);
  std::printf("fault matrix, plan %c: %d rows run, %d hangs, %d false successes\n", plan, f.rows,
              f.hangs, f.falseSuccesses);
  EXPECT_EQ(f.hangs, 0);
  EXPECT_EQ(f.falseSuccesses, 0);
}

INSTANTIATE_TEST_SUITE_P(Plans, FaultMatrix, ::testing::Values('1', '2', '3'),
                         [](const auto& p) { return std::string("Plan") + p.param; });

}  // namespace
}  // namespace quellmark
