// The two-unit matrix: whole simulated updates of one adapter while another, in its boot loader,
// comes or goes at every point of the update, on the virtual clock. Nothing that only an update
// sends ever reaches the other unit, and success is claimed only when the unit updated holds the
// images.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "protocol/isp_report.h"
#include "sim/sim_config.h"
#include "tests/matrix/matrix_points.h"
#include "tests/support/sim_run.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

constexpr auto kHangLimit = std::chrono::minutes(10);
constexpr auto kOtherAwayFor = std::chrono::milliseconds(3000);

bool Reached(const SimulatedAdapter& unit, const SimPoint& point) {
  return point.kind == SimPoint::Kind::kCommand ? unit.requestCount(point.command) != 0
                                                : unit.sliceCount(point.target) >= point.slice;
}

// Passes every event on to the session, and once the updated unit has met `point`, runs
// `act` (once).
class PointWatch final : public HidLinkEvents {
 public:
  PointWatch(HidLinkEvents& next, const SimulatedAdapter& unit, SimPoint point,
             std::function<void()> act)
      : next_(next), unit_(unit), point_(point), act_(std::move(act)) {}
  void OnIspReport(const IspReport& report, std::uint16_t count) override {
    Check();
    next_.OnIspReport(report, count);
  }
  void OnHidArrival() override {
    Check();
    next_.OnHidArrival();
  }
  void OnAdapterRemoved() override {
    Check();
    next_.OnAdapterRemoved();
  }
  void OnSendError(std::uint32_t code) override { next_.OnSendError(code); }

 private:
  void Check() {
    if (act_ && Reached(unit_, point_)) {
      std::exchange(act_, nullptr)();
    }
  }
  HidLinkEvents& next_;
  const SimulatedAdapter& unit_;
  const SimPoint point_;
  std::function<void()> act_;
};

struct UnitFigures {
  int rows = 0;
  int wrongUnitWrites = 0;
  int falseSuccesses = 0;
  int hangs = 0;
};

UnitFigures RunUnitMatrix(char plan) {
  UnitFigures figures;
  test::SimSetup sizes("", plan, true);
  for (const std::string& point : test::UpdatePoints(plan, sizes.fx)) {
    SimConfig parsed;
    const std::string error = ParseSimOptions("leave=" + point, parsed);
    EXPECT_EQ(error, "") << point;
    if (!parsed.leaveAt) {
      continue;
    }
    // Arrives: listed first, so a walk taking the first match takes it whenever it is there.
    // Goes: listed second and there from the start, it leaves at the point and comes back.
    for (const bool arrives : {true, false}) {
      SCOPED_TRACE(std::string("plan ") + plan + ", other unit " +
                   (arrives ? "arrives" : "goes and comes back") + " at " + point);
      ++figures.rows;
      const std::string options = arrives ? "units=2,1:boot=1" : "units=2,2:boot=1";
      test::SimSetup run(options, plan, true);
      SimulatedAdapter& updated = arrives ? run.Unit(2) : run.Unit(1);
      SimulatedAdapter& other = arrives ? run.Unit(1) : run.Unit(2);
      test::MemoryResultFile results;
      UpdateSession::Options sessionOptions;
      sessionOptions.pressUpdate = true;
      UpdateSession session(run.loop, run.link, run.log, run.dialog, results, run.seams,
                            sessionOptions);
      PointWatch watch(session, updated, *parsed.leaveAt, [&] {
        if (arrives) {
          other.Plug();
          return;
        }
        other.Unplug();
        run.loop.CallAfter(kOtherAwayFor, [&other] { other.Plug(); });
      });
      run.link.SetEvents(&watch);
      updated.Plug();
      if (!arrives) {
        other.Plug();
      }
      bool hung = false;
      run.loop.CallAfter(kHangLimit, [&] {
        hung = true;
        session.engine().GiveUpWaiting();
      });
      session.Start();
      const SessionOutcome outcome = session.Run();
      run.link.SetEvents(nullptr);

      figures.hangs += hung ? 1 : 0;
      EXPECT_FALSE(hung);
      const std::uint32_t wrong = test::UpdateWrites(other);
      figures.wrongUnitWrites += wrong != 0 ? 1 : 0;
      EXPECT_EQ(wrong, 0U);
      const bool claimed = outcome == SessionOutcome::kUpdated || !results.content.empty();
      const bool holds = run.UnitHoldsImages(updated, plan);
      figures.falseSuccesses += claimed && !holds ? 1 : 0;
      EXPECT_FALSE(claimed && !holds);
      // Nothing about the other unit is a reason for this one's update to fail.
      EXPECT_EQ(outcome, SessionOutcome::kUpdated);
    }
  }
  return figures;
}

class UnitMatrix : public ::testing::TestWithParam<char> {};

TEST_P(UnitMatrix, TheOtherUnitIsNeverWritten) {
  const char plan = GetParam();
  const UnitFigures f = RunUnitMatrix(plan);
  std::printf(
      "two-unit matrix, plan %c: %d rows run, %d with wrong-unit writes, %d false successes, "
      "%d hangs\n",
      plan, f.rows, f.wrongUnitWrites, f.falseSuccesses, f.hangs);
  EXPECT_EQ(f.wrongUnitWrites, 0);
  EXPECT_EQ(f.falseSuccesses, 0);
  EXPECT_EQ(f.hangs, 0);
}

INSTANTIATE_TEST_SUITE_P(Plans, UnitMatrix, ::testing::Values('1', '2', '3'),
                         [](const auto& p) { return std::string("Plan") + p.param; });

}  // namespace
}  // namespace quellmark
