// Several adapters at once: every unit has its own session, engine and link on the one loop,
// so that the protocol's waits overlap and one unit's trouble stays its own.
#include "app/cli/unit_fleet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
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
#include "ui/interrupted_update.h"

namespace quellmark {
namespace {

// Often enough to follow a transfer, rarely enough for a script's reader to keep up with four.
constexpr auto kJsonProgressEvery = std::chrono::milliseconds(250);

// One unit's bar: a line among the others on a terminal, or --json's progress objects.
class UnitProgress final : public ProgressView {
 public:
  UnitProgress(UnitBars& bars, int row, OutputWriter& writer, std::string name, bool json)
      : bars_(bars), row_(row), writer_(writer), name_(std::move(name)), json_(json) {}

  void SetBarPosition(int percent) override {
    percent = std::clamp(percent, 0, 100);
    if (!json_) {
      bars_.SetPercent(row_, percent);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (percent == last_ || (percent != 100 && last_ >= 0 && now - lastAt_ < kJsonProgressEvery)) {
      return;
    }
    last_ = percent;
    lastAt_ = now;
    writer_.Out(ProgressJson(name_, percent) + "\n");
  }
  void SetMirrorText(const std::string& /*text*/) override {}
  void InvalidateDialog() override {}

 private:
  UnitBars& bars_;
  const int row_;
  OutputWriter& writer_;
  const std::string name_;
  const bool json_;
  int last_ = -1;
  std::chrono::steady_clock::time_point lastAt_;
};

struct UnitRun {
  UnitLook look;
  std::string name;
  std::optional<SessionOutcome> outcome;  // set once the unit's run has ended, or at once
  bool held = false;                      // not opened at the look: another program holds it
  bool started = false;
  std::unique_ptr<UnitLog> log;
  std::unique_ptr<UnitProgress> view;
  std::unique_ptr<WindowlessControls> controls;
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
      writer.Err(
          FormatText("%s: no adapter %s is attached\n", program.c_str(), options.device->c_str()));
    }
  } else if (adapters.empty()) {
    writer.Err(FormatText("%s: no Pelorix is attached\n", program.c_str()));
  } else if (!options.all && adapters.size() > 1) {
    writer.Err(FormatText(
        "%s: %d adapters are attached and nothing was changed; choose one with --device NAME "
        "(a name from the first column above), or update them all with --all\n",
        program.c_str(), static_cast<int>(adapters.size())));
    exitCode = ExitCode(ExitStatus::kSeveralAdapters);
    return std::nullopt;
  }
  if (adapters.empty()) {
    exitCode = ExitCodeFor(SessionOutcome::kNoAdapter);
    return std::nullopt;
  }
  return adapters;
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
  BundleInfo bundle;
  if (const std::optional<int> code = LoadBundleForLook(program, writer, bundle)) {
    return *code;
  }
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
    if (look.mode == UnitLook::Mode::kNotOpened) {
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
  if (waiting() > 0) {
    afterStart();
  }
  // Without identities, a unit that comes back from its restart is told from the others only by
  // being the one new adapter: no two may be restarting at once.
  const bool oneAtATime = std::any_of(units.begin(), units.end(), [](const UnitRun& unit) {
    return !unit.outcome && !unit.look.unit.identity.Known();
  });

  std::atomic<int> signalled{0};
  bool stopping = false;  // loop thread only
  front.signals.SetHandler([&](int signo) {
    int none = 0;
    if (!signalled.compare_exchange_strong(none, signo)) {
      EndAtOnce(signo, program, front.terminal);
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
    unit.link = &links.another();
    unit.link->PinUnit(unit.name);
    UpdateSession::Options sessionOptions;
    sessionOptions.pressUpdate = true;
    sessionOptions.giveUpAfter = std::chrono::seconds(options.giveUpSeconds);
    sessionOptions.updateUnderWay = [&guard, &underWay](bool now) {
      underWay += now ? 1 : -1;
      if (now && underWay == 1) {
        guard.Begin();
      } else if (!now && underWay == 0) {
        guard.End();
      }
    };
    unit.session =
        std::make_unique<UpdateSession>(front.loop, *unit.link, *unit.log, *unit.controls,
                                        *front.resultFile, BundleLoaderSeams{}, sessionOptions);
    unit.link->SetEvents(unit.session.get());
    unit.session->Start();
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
        unit.log->Flush();
        unit.link->SetEvents(nullptr);
      }
    }
  };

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
  }
  front.signals.SetHandler(nullptr);
  bars.Hide();

  // The summary and the results, one per unit, in the look's order.
  bool allWell = true;
  for (UnitRun& unit : units) {
    const SessionOutcome outcome = *unit.outcome;
    int code = unit.held ? ExitCode(ExitStatus::kAdapterHeld) : ExitCodeFor(outcome);
    if (outcome == SessionOutcome::kInterrupted && signalled.load() != 0) {
      code = ExitCodeForSignal(signalled.load());
    }
    allWell =
        allWell && (outcome == SessionOutcome::kUpdated || outcome == SessionOutcome::kNothingToDo);
    const ResultText text =
        unit.held ? ResultText{"held", "held by another program; nothing was sent to it"}
                  : ResultTextFor(outcome);
    if (options.json) {
      writer.Out(ResultJson(unit.name, text.json, code) + "\n");
    }
    writer.Err(FormatText("%s: %s: %s\n", program.c_str(), unit.name.c_str(), text.summary));
    if (outcome == SessionOutcome::kInterrupted && unit.session) {
      writer.Err(DescribeInterruptedUpdate(unit.session->engine().View().updateState, program));
    }
    if (!options.all) {
      exitCode = code;
    }
  }
  const bool declined = std::any_of(units.begin(), units.end(), [](const UnitRun& unit) {
    return unit.outcome == SessionOutcome::kDeclined;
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
