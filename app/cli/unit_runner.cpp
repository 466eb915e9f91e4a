// Several adapters at once, or one: every unit has its own session, engine and link on the one
// loop, so that the protocol's waits overlap and one unit's trouble stays its own.
#include "app/cli/unit_runner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

#include "app/cli/frontend.h"
#include "app/cli/update_guard.h"
#include "base/trace.h"
#include "ui/update_session.h"
#include "ui/windowless_controls.h"

namespace quellmark {

struct UnitRunner::Unit {
  PlannedUnit plan;
  std::optional<UnitResult> result;  // set once the unit's part has ended, or at once
  bool started = false;
  bool underWay = false;  // its session says an update runs: a second signal leaves it at risk
  std::unique_ptr<WindowlessControls> controls;
  std::unique_ptr<WatchedResultFile> results;
  HidLink* link = nullptr;
  std::unique_ptr<UpdateSession> session;
};

// What the signal thread reads: kept up to date on the loop's thread whenever a unit ends or
// its update begins or ends.
struct UnitRunner::Shared {
  std::atomic<int> signalled{0};
  std::mutex mutex;
  std::vector<UnitResult> ended;
  std::vector<std::string> atRisk;
  UpdateGuard guard;  // outlives every session, and with it every ending they tell
};

UnitRunner::UnitRunner(Frontend& front, const UnitLinks& links, RunPresentation& presentation,
                       Setup setup)
    : front_(front),
      links_(links),
      presentation_(presentation),
      setup_(std::move(setup)),
      shared_(std::make_unique<Shared>()) {}

UnitRunner::~UnitRunner() {
  front_.signals.SetHandler(nullptr);
  // The sessions go before the guard they tell.
  units_.clear();
}

int UnitRunner::signalled() const { return shared_->signalled.load(); }

void UnitRunner::NoteState() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->ended.clear();
  shared_->atRisk.clear();
  for (const std::unique_ptr<Unit>& unit : units_) {
    if (unit->result) {
      shared_->ended.push_back(*unit->result);
    } else if (unit->underWay) {
      shared_->atRisk.push_back(unit->plan.name);
    }
  }
}

void UnitRunner::Start(Unit& unit) {
  unit.started = true;
  const UnitShow show = presentation_.Show(unit.plan.name);
  unit.controls = std::make_unique<WindowlessControls>(front_.loop, show.view);
  unit.results = std::make_unique<WatchedResultFile>(static_cast<ResultFile&>(front_.resultFile));
  unit.link = setup_.oneUnit ? &links_.first : &links_.another();
  if (!unit.plan.name.empty()) {
    unit.link->PinUnit(unit.plan.name);
  }
  UpdateSession::Options options;
  options.pressUpdate = setup_.pressUpdate;
  options.askToUpdate = show.ask;
  options.giveUpAfter = setup_.giveUpAfter;
  options.traceName = show.traceName;
  options.history = front_.history;
  options.unitSerial = unit.plan.serial;
  options.updateUnderWay = [this, &unit](bool now) {
    unit.underWay = now;
    NoteState();
    underWay_ += now ? 1 : -1;
    if (now && underWay_ == 1) {
      shared_->guard.Begin();
    } else if (!now && underWay_ == 0) {
      shared_->guard.End();
    }
  };
  unit.session = std::make_unique<UpdateSession>(front_.loop, *unit.link, show.log, *unit.controls,
                                                 *unit.results, BundleLoaderSeams{}, options);
  unit.link->SetEvents(unit.session.get());
  unit.session->Start();
  presentation_.Follow(unit.plan.name, *unit.session);
  if (setup_.afterFirstStart) {
    std::exchange(setup_.afterFirstStart, {})();
  }
  if (!setup_.oneUnit) {
    // The look has just found the unit, when a one-unit run would first scan: its session
    // scans now instead of waiting that long again (the timer of the same id replaces the
    // first).
    unit.controls->SetScanTimer(0);
  }
}

void UnitRunner::StartWhatMay() {
  for (const std::unique_ptr<Unit>& unit : units_) {
    if (unit->result || unit->started) {
      continue;
    }
    if (stopping_) {
      unit->result = UnitResult{unit->plan.name, Ending::kInterrupted, EndingReason::kNone, true,
                                std::nullopt,    std::nullopt};
      continue;
    }
    const bool busy = std::any_of(units_.begin(), units_.end(), [](const auto& other) {
      return other->started && !other->result;
    });
    if (oneAtATime_ && busy) {
      return;
    }
    Start(*unit);
  }
}

void UnitRunner::Collect() {
  for (const std::unique_ptr<Unit>& unit : units_) {
    if (!unit->session || unit->result || !unit->session->outcome()) {
      continue;
    }
    UpdateSession& session = *unit->session;
    // A unit that would not open is held when the backend said so where the open failed.
    const std::optional<HidOpenFailure> openFailure = unit->link->State().openFailure;
    unit->result = UnitResult{unit->plan.name,  EndingOf(*session.outcome(), openFailure),
                              session.reason(), unit->results->failedRecords() == 0,
                              openFailure,      session.engine().View().updateState};
    // Nobody hears the link's reader and the monitor from here on.
    unit->link->SetEvents(nullptr);
    presentation_.Ended(unit->plan.name, *unit->result);
  }
}

std::vector<UnitResult> UnitRunner::Run(const std::vector<PlannedUnit>& planned) {
  for (const PlannedUnit& plan : planned) {
    auto& unit = units_.emplace_back(std::make_unique<Unit>());
    unit->plan = plan;
    if (plan.decided) {
      unit->result = UnitResult{plan.name, *plan.decided,    EndingReason::kNone,
                                true,      plan.openFailure, std::nullopt};
    }
  }
  // Without identities, a unit that comes back from its restart is told from the others only by
  // being the one new adapter: no two may be restarting at once.
  oneAtATime_ = std::any_of(units_.begin(), units_.end(), [](const auto& unit) {
    return !unit->result && !unit->plan.identityKnown;
  });
  front_.signals.SetHandler([this](int signo) {
    int none = 0;
    if (!shared_->signalled.compare_exchange_strong(none, signo)) {
      std::vector<UnitResult> ended;
      std::vector<std::string> atRisk;
      {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        ended = shared_->ended;
        atRisk = shared_->atRisk;
      }
      presentation_.EndAtOnce(signo, ended, atRisk);
    }
    front_.loop.Post([this] {
      stopping_ = true;
      for (const std::unique_ptr<Unit>& unit : units_) {
        if (unit->session && !unit->result) {
          unit->session->Interrupt();
        }
      }
    });
  });

  const auto waiting = [this] {
    return std::any_of(units_.begin(), units_.end(),
                       [](const auto& unit) { return !unit->result; });
  };
  NoteState();
  StartWhatMay();
  while (waiting()) {
    if (!front_.loop.Run()) {
      for (const std::unique_ptr<Unit>& unit : units_) {
        if (unit->session && !unit->result) {
          unit->session->LoopRanDry();
        }
      }
    }
    Collect();
    StartWhatMay();
    NoteState();
  }
  // From here a signal ends the program at once: the sessions that could stop an update in
  // good order are over.
  front_.signals.SetHandler(nullptr);

  std::vector<UnitResult> results;
  results.reserve(units_.size());
  for (const std::unique_ptr<Unit>& unit : units_) {
    results.push_back(*unit->result);
  }
  return results;
}

}  // namespace quellmark
