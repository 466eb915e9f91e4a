#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/run_plan.h"
#include "app/cli/run_presentation.h"
#include "hid/hid_link.h"

namespace quellmark {

struct Frontend;

// The links a run uses, all on one bus.
struct UnitLinks {
  HidLink& first;  // for the look, and for the session of a one-unit run
  // One more link over the same bus, hearing adapters come and go; it lives as long as the run.
  std::function<HidLink&()> another;
};

// Runs the units of a plan, each through an UpdateSession, engine and link of its own on the
// one loop, bound to its unit across its restart (a named unit's link is pinned to it). Units
// the system gives no identity restart one after another (the unit that comes back is then the
// only candidate); the others run side by side. One unit failing, unplugged or silent never
// stops the others. A first signal stops every session in good order; a second ends the
// program at once through the presentation. The computer is kept from sleeping while any
// update is under way.
//
// Thread: the loop's; lives on the stack of the run.
class UnitRunner {
 public:
  struct Setup {
    bool oneUnit = false;      // the run of one unit as the dialog runs it: its own first scan, the
                               // user's answer or --yes, and the first link
    bool pressUpdate = false;  // take every offer up (the plan left only units to update)
    std::chrono::milliseconds giveUpAfter{30000};
    // Runs once the first unit's session listens to its link (start watching for devices
    // there); empty: nothing.
    std::function<void()> afterFirstStart;
  };
  UnitRunner(Frontend& front, const UnitLinks& links, RunPresentation& presentation, Setup setup);
  ~UnitRunner();
  UnitRunner(const UnitRunner&) = delete;
  UnitRunner& operator=(const UnitRunner&) = delete;

  // Runs the units until every one has ended; returns their results in the plan's order.
  std::vector<UnitResult> Run(const std::vector<PlannedUnit>& units);
  // The signal that stopped the run; 0 for none.
  int signalled() const;

 private:
  struct Unit;
  struct Shared;
  void Start(Unit& unit);
  void StartWhatMay();
  void Collect();
  void NoteState();

  Frontend& front_;
  const UnitLinks& links_;
  RunPresentation& presentation_;
  Setup setup_;
  std::vector<std::unique_ptr<Unit>> units_;
  std::unique_ptr<Shared> shared_;
  bool oneAtATime_ = false;
  bool stopping_ = false;  // loop thread only
  int underWay_ = 0;
};

}  // namespace quellmark
