// Several adapters at once: every unit has its own session, engine and link on the one loop,
// so that the protocol's waits overlap and one unit's trouble stays its own.
#include "app/cli/unit_fleet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/cli/exit_codes.h"
#include "app/cli/json_lines.h"
#include "app/cli/unit_bars.h"
#include "app/cli/unit_choice.h"
#include "app/cli/unit_log.h"
#include "app/cli/unit_survey.h"
#include "app/cli/update_guard.h"
#include "base/text_format.h"
#include "base/trace.h"
#include "ui/interrupted_update.h"
#include "ui/transfer_status.h"
#include "ui/update_progress.h"

namespace quellmark {
namespace {

// Often enough to follow a transfer, rarely enough for a script's reader to keep up with four.
constexpr auto kJsonProgressEvery = std::chrono::milliseconds(250);

// One unit's bar: a line among the others on a terminal, or --json's progress objects. Both
// show the whole update's percent, which never goes back, and JSON names the image on its way.
class UnitProgress final : public ProgressView {
 public:
  UnitProgress(UnitBars& bars, int row, OutputWriter& writer, std::string name, bool json)
      : bars_(bars), row_(row), writer_(writer), name_(std::move(name)), json_(json) {}

  // Set once the unit's session exists: where its transfer stands, and its bundle, which the
  // session loads as it starts.
  void Follow(std::function<TransferFacts()> facts, const BundleInfo& bundle) {
    facts_ = std::move(facts);
    bundle_ = &bundle;
  }

  // The engine's own position restarts with each image; it only says when to look again.
  void SetBarPosition(int /*percent*/) override {
    if (facts_ && Whole() != nullptr) {
      Show(whole_->Update(facts_()));
    }
  }

  void Done() {
    if (Whole() != nullptr) {
      Show(whole_->Done());
    }
  }

 private:
  // Made once the bundle is loaded, which tells the images the update sends.
  UpdateProgress* Whole() {
    if (!whole_ && bundle_ != nullptr && bundle_->bundleLoaded) {
      whole_.emplace(bundle_->imageLength, bundle_->planCode);
    }
    return whole_ ? &*whole_ : nullptr;
  }

  void Show(const OverallProgress& now) {
    if (!json_) {
      bars_.SetPercent(row_, now.percent);
      return;
    }
    const auto at = std::chrono::steady_clock::now();
    const bool moved = now.percent != last_.percent || now.image != last_.image || !shown_;
    if (!moved || (now.percent != 100 && now.image == last_.image && shown_ &&
                   at - lastAt_ < kJsonProgressEvery)) {
      return;
    }
    last_ = now;
    lastAt_ = at;
    shown_ = true;
    writer_.Out(ProgressJson(name_, now.percent, now.image) + "\n");
  }

  UnitBars& bars_;
  const int row_;
  OutputWriter& writer_;
  const std::string name_;
  const bool json_;
  std::function<TransferFacts()> facts_;
  const BundleInfo* bundle_ = nullptr;
  std::optional<UpdateProgress> whole_;
  OverallProgress last_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastAt_;
};

struct UnitRun {
  UnitLook look;
  std::string name;
  std::optional<SessionOutcome> outcome;  // set once the unit's run has ended, or at once
  bool held = false;                      // not opened at the look: another program holds it
  bool other = false;                     // another product of the vendor: left alone
  bool late = false;                      // plugged in after the look: not part of the run
  bool started = false;
  bool underWay = false;  // its session says an update runs: a second signal leaves it at risk
  std::unique_ptr<UnitLog> log;
  std::unique_ptr<UnitProgress> view;
  std::unique_ptr<WindowlessControls> controls;
  std::unique_ptr<WatchedResultFile> results;
  HidLink* link = nullptr;
  std::unique_ptr<UpdateSession> session;
};

// The units this run is about: every adapter with --all, else the one a plain update would
// take. nullopt with the exit code when there is none to take.
std::optional<std::vector<UnitLook>> Chosen(const CliOptions& options, const std::string& program,
                                            const std::vector<UnitLook>& looks,
                                            OutputWriter& writer, int& exitCode) {
  std::vector<UnitLook> adapters;
  std::copy_if(looks.begin(), looks.end(), std::back_inserter(adapters),
               [](const UnitLook& look) { return look.mode != UnitLook::Mode::kOtherProduct; });
  if (options.device) {
    std::erase_if(adapters, [&](const UnitLook& look) {
      return UnitChoiceName(look.unit) != *options.device;
    });
    if (adapters.empty()) {
      const bool other = std::any_of(looks.begin(), looks.end(), [&](const UnitLook& look) {
        return UnitChoiceName(look.unit) == *options.device;
      });
      writer.Err(NoSuchAdapterText(program, *options.device, other));
    }
  } else if (adapters.empty()) {
    writer.Err(FormatText("%s: no Pelorix is attached\n", program.c_str()));
  } else if (!options.all && adapters.size() > 1) {
    writer.Err(SeveralAdaptersText(program, static_cast<int>(adapters.size()),
                                   static_cast<int>(looks.size() - adapters.size())));
    exitCode = ExitCode(ExitStatus::kSeveralAdapters);
    return std::nullopt;
  }
  // With --all, the other products get a line of their own in the summary.
  if (options.all && !options.device && !adapters.empty()) {
    std::copy_if(looks.begin(), looks.end(), std::back_inserter(adapters),
                 [](const UnitLook& look) { return look.mode == UnitLook::Mode::kOtherProduct; });
  }
  if (adapters.empty()) {
    exitCode = ExitCodeFor(SessionOutcome::kNoAdapter);
    return std::nullopt;
  }
  return adapters;
}

ResultText TextOf(const UnitRun& unit) {
  if (unit.other) {
    return {"other-product", "another product; left alone"};
  }
  if (unit.late) {
    return {"not-updated", "plugged in after the look; not updated (run again to update it)"};
  }
  if (unit.held) {
    return {"held", "held by another program; nothing was sent to it"};
  }
  return ResultTextFor(*unit.outcome);
}

// The unit's exit code as its result object gives it; `signalled` the signal that stopped the
// run, 0 for none.
int CodeOf(const UnitRun& unit, int signalled) {
  if (unit.other) {
    return ExitCode(ExitStatus::kDone);
  }
  if (unit.late) {
    return ExitCodeFor(SessionOutcome::kDeclined);
  }
  if (unit.held) {
    return ExitCode(ExitStatus::kAdapterHeld);
  }
  if (unit.outcome == SessionOutcome::kInterrupted && signalled != 0) {
    return ExitCodeForSignal(signalled);
  }
  return ExitCodeFor(*unit.outcome);
}

bool Recorded(const UnitRun& unit) { return !unit.results || unit.results->failedRecords() == 0; }

// What to run to finish what an interrupted run left: with several adapters attached a plain
// run would only list them.
std::string AgainCommand(const std::string& program, const CliOptions& options,
                         const std::string& unit) {
  return options.all ? program + " --all" : program + " --device " + unit;
}

// Waits as long as a plain run does before its first scan.
void WaitUntilFirstScan(EventLoop& loop) {
  bool due = false;
  loop.CallAfter(std::chrono::milliseconds(kFirstScanMs), [&] {
    due = true;
    loop.Quit();
  });
  while (!due && loop.Run()) {
  }
}

}  // namespace

ResultText ResultTextFor(SessionOutcome outcome) {
  switch (outcome) {
    case SessionOutcome::kUpdated:
      return {"updated", "updated"};
    case SessionOutcome::kNothingToDo:
      return {"up-to-date", "up to date"};
    case SessionOutcome::kUpdateFailed:
      return {"failed", "update failed"};
    case SessionOutcome::kNoAdapter:
      return {"not-found", "not found"};
    case SessionOutcome::kBundleError:
      return {"firmware-unusable", "carried firmware unusable"};
    case SessionOutcome::kDeclined:
      return {"declined", "not updated"};
    case SessionOutcome::kNoAnswer:
      return {"not-responding", "not responding"};
    case SessionOutcome::kInterrupted:
      return {"interrupted", "interrupted"};
  }
  return {"failed", "update failed"};
}

bool RunsOverUnits(const CliOptions& options) {
  return options.all || (options.json && !options.list && !options.check);
}

int RunUnits(const CliOptions& options, const std::string& program, Frontend& front,
             const UnitLinks& links, const std::function<void()>& afterStart) {
  OutputWriter& writer = front.writer;
  if (const std::optional<int> code = front.CheckResultFolder(program)) {
    return *code;
  }
  BundleInfo bundle;
  if (const std::optional<int> code = LoadBundleForLook(program, writer, bundle)) {
    return *code;
  }
  // Watching before the look, and looking when a plain run first scans: an adapter plugged in
  // just after the start is found as a plain run would find it.
  afterStart();
  WaitUntilFirstScan(front.loop);
  const std::vector<UnitLook> looks = LookAtUnits(front.loop, links.look, bundle);
  PrintLooks(looks, options.json, writer);
  int exitCode = 0;
  const std::optional<std::vector<UnitLook>> chosen =
      Chosen(options, program, looks, writer, exitCode);
  if (!chosen) {
    return exitCode;
  }

  UnitBars bars(front.terminal && !options.json, writer);
  // Before the units: their sessions tell it when they end.
  UpdateGuard guard;
  int underWay = 0;
  std::vector<UnitRun> units;
  for (const UnitLook& look : *chosen) {
    UnitRun& unit = units.emplace_back();
    unit.look = look;
    unit.name = UnitChoiceName(look.unit);
    if (look.mode == UnitLook::Mode::kOtherProduct) {
      unit.other = true;
      unit.outcome = SessionOutcome::kNothingToDo;
    } else if (look.mode == UnitLook::Mode::kNotOpened) {
      unit.held = true;
      unit.outcome = SessionOutcome::kNoAdapter;
    } else if (look.mode == UnitLook::Mode::kNoAnswer) {
      unit.outcome = SessionOutcome::kNoAnswer;
    } else if (!look.needsUpdate) {
      unit.outcome = SessionOutcome::kNothingToDo;
    } else if (!options.yes) {
      unit.outcome = SessionOutcome::kDeclined;
    }
  }
  const auto waiting = [&units] {
    return std::count_if(units.begin(), units.end(),
                         [](const UnitRun& unit) { return !unit.outcome; });
  };
  // Without identities, a unit that comes back from its restart is told from the others only by
  // being the one new adapter: no two may be restarting at once.
  const bool oneAtATime = std::any_of(units.begin(), units.end(), [](const UnitRun& unit) {
    return !unit.outcome && !unit.look.unit.identity.Known();
  });

  // What a second signal, which ends the program at once, still says: the results of the units
  // that had ended, and which units it leaves half-written. Kept up to date on the loop's thread,
  // whenever a unit ends or its update begins or ends.
  std::mutex endedMutex;
  std::string endedResults;         // JSON lines, with --json
  std::vector<std::string> atRisk;  // units whose update is under way
  const auto noteEnded = [&] {
    const std::lock_guard<std::mutex> lock(endedMutex);
    endedResults.clear();
    atRisk.clear();
    for (UnitRun& unit : units) {
      if (unit.outcome) {
        const ResultText text = TextOf(unit);
        endedResults += ResultJson(unit.name, text.json, CodeOf(unit, 0), Recorded(unit)) + "\n";
      } else if (unit.underWay) {
        atRisk.push_back(unit.name);
      }
    }
  };

  std::atomic<int> signalled{0};
  bool stopping = false;  // loop thread only
  front.signals.SetHandler([&](int signo) {
    int none = 0;
    if (!signalled.compare_exchange_strong(none, signo)) {
      std::vector<std::string> left;
      {
        const std::lock_guard<std::mutex> lock(endedMutex);
        if (options.json) {
          writer.Out(endedResults);
        }
        left = atRisk;
      }
      writer.FlushFor(std::chrono::seconds(1));
      EndUnitsAtOnce(signo, program, front.terminal, left,
                     AgainCommand(program, options, left.empty() ? std::string() : left.front()));
    }
    front.loop.Post([&] {
      stopping = true;
      for (UnitRun& unit : units) {
        if (unit.session && !unit.outcome) {
          unit.session->Interrupt();
        }
      }
    });
  });

  const auto start = [&](UnitRun& unit) {
    unit.started = true;
    unit.log = std::make_unique<UnitLog>(unit.name, bars, writer, front.logFile, !options.json);
    unit.view = std::make_unique<UnitProgress>(bars, bars.AddRow(unit.name), writer, unit.name,
                                               options.json);
    unit.controls = std::make_unique<WindowlessControls>(front.loop, *unit.view);
    unit.results = std::make_unique<WatchedResultFile>(static_cast<ResultFile&>(front.resultFile));
    unit.link = &links.another();
    unit.link->PinUnit(unit.name);
    UpdateSession::Options sessionOptions;
    sessionOptions.pressUpdate = true;
    sessionOptions.giveUpAfter = std::chrono::seconds(options.giveUpSeconds);
    sessionOptions.traceName = unit.name;
    sessionOptions.updateUnderWay = [&guard, &underWay, &units, &noteEnded,
                                     index =
                                         static_cast<std::size_t>(&unit - units.data())](bool now) {
      units[index].underWay = now;
      noteEnded();
      underWay += now ? 1 : -1;
      if (now && underWay == 1) {
        guard.Begin();
      } else if (!now && underWay == 0) {
        guard.End();
      }
    };
    unit.session =
        std::make_unique<UpdateSession>(front.loop, *unit.link, *unit.log, *unit.controls,
                                        *unit.results, BundleLoaderSeams{}, sessionOptions);
    unit.view->Follow([session = unit.session.get()] { return FactsOf(session->engine()); },
                      unit.session->bundle());
    unit.link->SetEvents(unit.session.get());
    unit.session->Start();
    // The look has just found the unit, when a plain run would first scan: its session scans
    // now instead of waiting that long again (the timer of the same id replaces the first).
    unit.controls->SetScanTimer(0);
  };
  const auto startWhatMay = [&] {
    for (UnitRun& unit : units) {
      if (unit.outcome || unit.started) {
        continue;
      }
      if (stopping) {
        unit.outcome = SessionOutcome::kInterrupted;
        continue;
      }
      const bool busy = std::any_of(units.begin(), units.end(), [](const UnitRun& other) {
        return other.started && !other.outcome;
      });
      if (oneAtATime && busy) {
        return;
      }
      start(unit);
    }
  };
  const auto collect = [&] {
    for (UnitRun& unit : units) {
      if (unit.session && !unit.outcome && unit.session->outcome()) {
        unit.outcome = unit.session->outcome();
        Trace("unit %s ended: %s", unit.name.c_str(), TextOf(unit).json);
        if (unit.outcome == SessionOutcome::kUpdated) {
          unit.view->Done();
        }
        unit.log->Flush();
        unit.link->SetEvents(nullptr);
      }
    }
  };

  noteEnded();
  startWhatMay();
  while (waiting() > 0) {
    if (!front.loop.Run()) {
      for (UnitRun& unit : units) {
        if (unit.session && !unit.outcome) {
          unit.session->LoopRanDry();
        }
      }
    }
    collect();
    startWhatMay();
    noteEnded();
  }
  front.signals.SetHandler(nullptr);
  bars.Hide();

  // Units plugged in after the look were never part of the run; each is named, so that nobody
  // takes the run's ending for theirs. Only units the system names for good can be told apart
  // from a unit that came back from its restart under a new name.
  if (options.all && signalled.load() == 0) {
    for (const HidUnitListing& now : ListAttachedUnits(links.look, bundle)) {
      const std::string name = UnitChoiceName(now);
      const bool known = std::any_of(units.begin(), units.end(),
                                     [&](const UnitRun& unit) { return unit.name == name; });
      if (!known && now.adapter && now.identity.Known()) {
        UnitRun& late = units.emplace_back();
        late.name = name;
        late.late = true;
        late.outcome = SessionOutcome::kDeclined;
      }
    }
  }

  // The summary and the results, one per unit, in the look's order.
  bool allWell = true;
  for (UnitRun& unit : units) {
    const SessionOutcome outcome = *unit.outcome;
    const int code = CodeOf(unit, signalled.load());
    allWell = allWell && !unit.late &&
              (outcome == SessionOutcome::kUpdated || outcome == SessionOutcome::kNothingToDo);
    const ResultText text = TextOf(unit);
    if (options.json) {
      writer.Out(ResultJson(unit.name, text.json, code, Recorded(unit)) + "\n");
    }
    writer.Err(FormatText("%s: %s: %s\n", program.c_str(), unit.name.c_str(), text.summary));
    if (!Recorded(unit)) {
      writer.Err(FormatText("%s: %s: its new version could not be recorded in %s\n",
                            program.c_str(), unit.name.c_str(),
                            front.resultFile.ResultDirectory().c_str()));
    }
    if (outcome == SessionOutcome::kInterrupted && unit.session) {
      writer.Err(DescribeInterruptedUpdate(unit.session->engine().View().updateState, program,
                                           AgainCommand(program, options, unit.name)));
    }
    if (!options.all) {
      exitCode = code;
    }
  }
  const bool declined = std::any_of(units.begin(), units.end(), [](const UnitRun& unit) {
    return unit.outcome == SessionOutcome::kDeclined && !unit.late;
  });
  if (declined) {
    writer.Err(
        FormatText("%s: an update is available; run with --yes to apply it\n", program.c_str()));
  }
  if (options.all) {
    if (signalled.load() != 0) {
      exitCode = ExitCodeForSignal(signalled.load());
    } else if (declined && std::all_of(units.begin(), units.end(), [](const UnitRun& unit) {
                 return unit.outcome == SessionOutcome::kDeclined ||
                        unit.outcome == SessionOutcome::kNothingToDo;
               })) {
      exitCode = ExitCodeFor(SessionOutcome::kDeclined);
    } else {
      exitCode = ExitCode(allWell ? ExitStatus::kDone : ExitStatus::kFailed);
    }
  }
  return exitCode;
}

SessionEnd RunOnAdapters(const CliOptions& options, const std::string& program, Frontend& front,
                         const UnitLinks& links, const std::function<void()>& afterStart) {
  if (!RunsOverUnits(options)) {
    return RunSession(options, program, front, links.look, afterStart);
  }
  const int code = RunUnits(options, program, front, links, afterStart);
  return {code == ExitCodeFor(SessionOutcome::kNoAdapter) ? SessionOutcome::kNoAdapter
                                                          : SessionOutcome::kNothingToDo,
          code};
}

}  // namespace quellmark
