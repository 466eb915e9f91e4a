#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/output_writer.h"
#include "app/cli/run_endings.h"
#include "app/cli/unit_survey.h"
#include "bundle/bundle_loader.h"

namespace quellmark {

// What a console run is: a look that ends it (--list, --check), one unit updated as the dialog
// would (its session's own scan finds it, or --device names it), or the units of a look each
// updated by a session of its own (--all, and any update with --json, whose stdout carries
// objects instead of the log).
enum class RunKind { kLook, kOneUnit, kUnits };
RunKind KindOf(const CliOptions& options);

// One unit the run takes part in.
struct PlannedUnit {
  // Its name as --list shows it; empty for the adapter a one-unit run's session finds by its
  // own scan.
  std::string name;
  std::string serial;             // as the system tells it; empty where it does not
  bool identityKnown = false;     // the system tells it apart from the others across a restart
  std::optional<Ending> decided;  // what the look already decided (no update to run), if any
  std::optional<HidOpenFailure> openFailure;  // why the look could not open it
};

// What the look decided: the run ends here (`ending`, with `words` for stderr), or these units
// take part in it. `looks` is null when there was no look (a one-unit run with at most one
// adapter listed).
struct RunPlan {
  std::optional<Ending> ending;
  std::string words;
  std::vector<PlannedUnit> units;
};
RunPlan PlanRun(const CliOptions& options, const std::string& program,
                const std::vector<HidUnitListing>& listing, const std::vector<UnitLook>* looks);

// Whether a one-unit run has to look before it can be planned: more than one adapter attached,
// or --device naming none of them.
bool OneUnitRunNeedsLook(const CliOptions& options, const std::vector<HidUnitListing>& listing);

// Loads the carried firmware for a look; when it is unusable, says so on stderr and returns
// false.
bool LoadBundleForLook(const std::string& program, OutputWriter& writer, BundleInfo& bundle);

// The words when more than one adapter is attached and none was chosen (exit 9), the same
// with and without --json; `others` counts the other products listed beside them.
std::string SeveralUnitsText(const std::string& program, int adapters, int others);
// The words when --device names no attached adapter, or a unit of another product.
std::string NoSuchUnitText(const std::string& program, const std::string& name, bool otherProduct);
// --check's ending from its look (at least one adapter looked at): an update needed when any
// needs one, else not responding when any did not answer, held or not opened when any could not
// be opened, else listed.
Ending CheckEnding(const std::vector<UnitLook>& looks);

// The look's lines on stdout: --list's columns, or one JSON object each.
void PrintLooks(const std::vector<UnitLook>& looks, bool json, OutputWriter& writer);

}  // namespace quellmark
