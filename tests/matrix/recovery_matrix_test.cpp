// The recovery matrix: the adapter is pulled at every point of an update and plugged in again.
// The dialog stays open, as a window does; its user presses Update whenever it is offered (by
// the version check, or by the boot loader found while idle). The update that follows must
// succeed and leave the bundle's images in the adapter: no point of an update may leave an
// adapter that the tool cannot finish.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/matrix/matrix_points.h"
#include "tests/support/sim_run.h"

namespace quellmark {
namespace {

using test::MatrixFigures;

constexpr auto kGiveUpAt = std::chrono::minutes(10);
constexpr auto kUserLooks = std::chrono::milliseconds(100);
constexpr int kMostPresses = 3;

// The dialog's wiring on the loop: the engine hears the link and timer 1 directly, with no
// session to end the run.
struct DialogRun : test::SimSetup {
  DialogRun(const std::string& simOptions, char plan)
      : SimSetup(simOptions, plan, true), engine(bundle, link, log, dialog, results) {
    dialog.SetTimerHandler([this](int id) { engine.OnTimer(id); });
    engine.SetOutcomeHandler([this](const UpdateOutcome& outcome) {
      outcomes.push_back(outcome);
      if (outcome.ending == UpdateEnding::kUpdated) {
        loop.Quit();
      }
    });
    link.SetEvents(&engine);
    dialog.AcceptProgress();
    adapter->Plug();
    engine.StartUp(seams);
  }
  ~DialogRun() {
    link.SetEvents(nullptr);
    engine.SetOutcomeHandler(nullptr);
    dialog.SetTimerHandler(nullptr);
  }
  DialogRun(const DialogRun&) = delete;
  DialogRun& operator=(const DialogRun&) = delete;

  // The user: presses Update when it is shown and enabled and nothing is under way.
  void WatchAndPress() {
    loop.CallAfter(kUserLooks, [this] {
      const auto& update = dialog.button(ButtonId::kUpdate);
      if (update.shown && update.enabled && engine.View().updateState == UpdateState::kIdle &&
          presses < kMostPresses) {
        ++presses;
        engine.OnUpdate();
      }
      WatchAndPress();
    });
  }

  bool Updated() const {
    return !outcomes.empty() && outcomes.back().ending == UpdateEnding::kUpdated;
  }

  test::MemoryResultFile results;
  BundleInfo bundle;
  UpdateEngine engine;
  std::vector<UpdateOutcome> outcomes;
  int presses = 0;
};

MatrixFigures RunRecoveryMatrix(char plan) {
  MatrixFigures figures;
  test::SimSetup sizes("", plan, true);
  for (const std::string& point : test::UpdatePoints(plan, sizes.fx)) {
    const std::string options = "leave=" + point + ",back=3000";
    SCOPED_TRACE(std::string("plan ") + plan + ": " + options);
    ++figures.rows;
    DialogRun r(options, plan);
    r.WatchAndPress();
    r.loop.RunFor(kGiveUpAt);

    const bool finished = r.Updated();
    if (!finished) {
      ++figures.hangs;
    }
    const bool holds = r.FlashHoldsImages(plan);
    if (finished && !holds) {
      ++figures.falseSuccesses;
    }
    // Pulled after the update had already succeeded (at its closing IMAGE_INFO): nothing left.
    const bool interrupted = r.presses > 1;
    if (finished && holds && interrupted) {
      ++figures.recovered;
    }
    EXPECT_TRUE(finished) << "presses " << r.presses << ", state "
                          << static_cast<int>(r.engine.View().updateState);
    EXPECT_TRUE(holds);
    EXPECT_EQ(r.results.content, "V309");
    EXPECT_TRUE(r.dialog.button(ButtonId::kClose).enabled);
  }
  return figures;
}

class RecoveryMatrix : public ::testing::TestWithParam<char> {};

TEST_P(RecoveryMatrix, EveryInterruptedUpdateIsFinishedByRunningItAgain) {
  const char plan = GetParam();
  const MatrixFigures f = RunRecoveryMatrix(plan);
  std::printf("recovery matrix, plan %c: %d rows run, %d hangs, %d false successes, %d recovered\n",
              plan, f.rows, f.hangs, f.falseSuccesses, f.recovered);
  EXPECT_EQ(f.hangs, 0);
  EXPECT_EQ(f.falseSuccesses, 0);
}

INSTANTIATE_TEST_SUITE_P(Plans, RecoveryMatrix, ::testing::Values('1', '2', '3'),
                         [](const auto& p) { return std::string("Plan") + p.param; });

}  // namespace
}  // namespace quellmark
