// The one road of every console run: look, plan, the units' sessions, report.
#include "app/cli/console_run.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "app/cli/console_platform.h"
#include "app/cli/open_failure_text.h"
#include "app/cli/run_plan.h"
#include "app/cli/run_presentation.h"
#include "app/cli/run_recording.h"
#include "engine/update_engine.h"
#include "ui/message_words.h"

namespace quellmark {

namespace {

// Waits as long as a one-unit run does before its first scan.
void WaitUntilFirstScan(EventLoop& loop) {
  bool due = false;
  loop.CallAfter(std::chrono::milliseconds(kFirstScanMs), [&] {
    due = true;
    loop.Quit();
  });
  while (!due && loop.Run()) {
  }
}

// Units plugged in after the look were never part of the run; each is named, so that nobody
// takes the run's ending for theirs. Only units the system names for good can be told apart
// from a unit that came back from its restart under a new name.
void AddLateUnits(std::vector<UnitResult>& results, const std::vector<HidUnitListing>& now) {
  for (const HidUnitListing& unit : now) {
    const std::string name = UnitChoiceName(unit);
    const bool known = std::any_of(results.begin(), results.end(),
                                   [&](const UnitResult& result) { return result.name == name; });
    if (!known && unit.adapter && unit.identity.Known()) {
      results.push_back(UnitResult{name, Ending::kNotUpdated, EndingReason::kNone, true,
                                   std::nullopt, std::nullopt});
    }
  }
}

// Where a look could not open a unit for a reason the user can act on, where it is and what to
// do; a unit another copy holds says so in its own line.
void TellOpenFailures(const std::vector<UnitLook>& looks, const std::string& program,
                      OutputWriter& writer) {
  for (const UnitLook& look : looks) {
    if (look.openFailure && look.openFailure->refusal != HidOpenRefusal::kHeld) {
      writer.Err(OpenFailureText(program, *look.openFailure));
    }
  }
}

}  // namespace

int RunConsole(const CliOptions& options, const std::string& program, Frontend& front,
               const UnitLinks& given, const std::function<void()>& afterStart) {
  const RunKind kind = KindOf(options);
  OutputWriter& writer = front.writer;
  // What crossed every link, for --record and for the flight recorder.
  std::string whyNot;
  const std::unique_ptr<RunRecording> recording = RunRecording::Open(options, front.loop, whyNot);
  if (options.record && !recording) {
    writer.Err(TranslatedText("%s: cannot open the recording %s: %s\n", program.c_str(),
                              options.record->c_str(), whyNot.c_str()));
    return ExitCodeOf(Ending::kUsage);
  }
  // A look, or a rehearsal whose results go nowhere kept, has no update to keep.
  std::unique_ptr<FlightRecorder> flight;
  if (kind != RunKind::kLook && (!options.simulate || options.resultDir)) {
    flight = std::make_unique<FlightRecorder>(
        front.resultFile.ResultDirectory(), ThisRunsRecordingHeader(),
        [&loop = front.loop] { return loop.Now(); },
        [](const std::string& name) { return OpenFileUtf8(name, "wb"); });
  }
  const UnitLinks flown = flight ? FlightRecorded(*flight, given) : given;
  const UnitLinks links = recording ? recording->Wrap(flown) : flown;
  if (kind != RunKind::kLook && !front.CheckResultFolder(program)) {
    return ExitCodeOf(Ending::kNotPrepared);
  }
  // A one-unit run with unusable firmware runs all the same: its session tells the fault in the
  // log, as the dialog does.
  BundleInfo bundle;
  const bool bundleUsable =
      kind == RunKind::kOneUnit
          ? TryLoadBundle(bundle, BundleLoaderSeams{}) == BundleLoadError::kNone
          : LoadBundleForLook(program, writer, bundle);
  if (!bundleUsable && kind != RunKind::kOneUnit) {
    return ExitCodeOf(Ending::kFirmwareUnusable);
  }
  if (kind == RunKind::kUnits) {
    afterStart();
    WaitUntilFirstScan(front.loop);
  }

  // The look, and the plan.
  RunPlan plan;
  if (!bundleUsable) {
    plan.units.emplace_back();
  } else {
    std::vector<HidUnitListing> listing;
    if (kind == RunKind::kOneUnit) {
      listing = ListAttachedUnits(links.first, bundle);
    }
    std::optional<std::vector<UnitLook>> looks;
    if (kind != RunKind::kOneUnit || OneUnitRunNeedsLook(options, listing)) {
      looks = LookAtUnits(front.loop, links.first, bundle);
      PrintLooks(*looks, options.json, writer);
      TellOpenFailures(*looks, program, writer);
    }
    plan = PlanRun(options, program, listing, looks ? &*looks : nullptr);
  }
  if (plan.ending) {
    writer.Err(plan.words);
    return ExitCodeOf(*plan.ending);
  }

  // The units' sessions.
  const std::unique_ptr<RunPresentation> presentation =
      kind == RunKind::kOneUnit ? MakePlainPresentation(options, program, front)
                                : MakeUnitPresentation(options, program, front);
  UnitRunner::Setup setup;
  setup.oneUnit = kind == RunKind::kOneUnit;
  // A run over several units has asked its question already: the look left only units to update.
  setup.pressUpdate = kind == RunKind::kOneUnit ? options.yes : true;
  setup.giveUpAfter = std::chrono::seconds(options.giveUpSeconds);
  if (kind == RunKind::kOneUnit) {
    setup.afterFirstStart = afterStart;
  }
  UnitRunner runner(front, links, *presentation, std::move(setup));
  std::vector<UnitResult> results = runner.Run(plan.units);
  const int signo = runner.signalled();

  // The report.
  if (options.all && signo == 0) {
    AddLateUnits(results, ListAttachedUnits(links.first, bundle));
  }
  presentation->Report(results, signo);
  if (!options.all) {
    return ExitCodeOf(results.front().ending, signo);
  }
  std::vector<Ending> endings;
  endings.reserve(results.size());
  for (const UnitResult& result : results) {
    endings.push_back(result.ending);
  }
  return ExitCodeOf(FoldEndings(endings, signo), signo);
}

}  // namespace quellmark
