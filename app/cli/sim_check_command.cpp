/*
 * Holds each unit of a recording against a simulated one and prints the differences on stdout. The
 * verdict goes to stderr, so stdout carries difference lines alone, and the exit code tells
 * scripts the same result.
 */
#include "app/cli/sim_check_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/cli/run_endings.h"
#include "base/text_format.h"
#include "sim/sim_check.h"
#include "sim/sim_replay.h"

namespace quellmark {

int RunSimulatorCheck(const std::string& program, const CliOptions& options) {
  std::string whyNot;
  // The option must be set, as it is dereferenced unchecked. A recording that cannot be loaded
  // ends as a usage error before any comparison.
  const std::shared_ptr<const Recording> recording = LoadRecordingFile(*options.checkSim, whyNot);
  if (!recording) {
    std::fprintf(stderr, "%s: --check-sim %s: %s\n", program.c_str(), options.checkSim->c_str(),
                 whyNot.c_str());
    return ExitCodeOf(Ending::kUsage);
  }
  std::size_t differing = 0;
  // Needs at least one entry in options.simUnits, because the index below is derived from its size
  // less one.
  for (std::size_t unit = 0; unit < recording->units.size(); ++unit) {
    // Each recorded unit against the simulated unit of the same place, or the first one's
    // keys when fewer were given.
    const SimConfig& config = options.simUnits[std::min(unit, options.simUnits.size() - 1)];
    const std::string& name = recording->units[unit];
    const std::string who = name == kRecordingNoUnit ? std::string() : name + ": ";
    for (const std::string& line :
         HoldSimulatorAgainst(*recording, unit, config, kSimCheckToleranceMs)) {
      std::fputs(FormatText("%s%s\n", who.c_str(), line.c_str()).c_str(), stdout);
      // Counts lines, not units: one unit with three differences adds 3.
      ++differing;
    }
  }
  std::fprintf(stderr, "%s: %s\n", program.c_str(),
               differing == 0
                   ? "the simulator answered as the recorded adapter did"
                   : "the simulator differs from the recorded adapter where stdout says");
  // kListed stands here only for its exit code, that of a run that is done.
  return ExitCodeOf(differing == 0 ? Ending::kListed : Ending::kSimulatorDiffers);
}

}  // namespace quellmark
