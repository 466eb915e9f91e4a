#pragma once

#include <optional>
#include <vector>

#include "engine/update_outcome.h"
#include "hid/open_failure.h"
#include "ui/update_session.h"

namespace quellmark {

// Every way a console run, or one unit's part in it, can end. Each has one row in the table
// (run_endings.cpp): its exit code, and for a unit's ending the word of its --json result
// object, the words of its summary line on stderr and the reason it gives when nothing more
// precise is known. The exit code of a run is chosen there and nowhere else.
enum class Ending {
  // A unit's part in the run.
  kUpdated,           // updated, chip 1 included
  kUpToDate,          // it does not need the carried firmware
  kFailed,            // an update started and did not end in success
  kNotFound,          // no usable adapter (or it left before an update began)
  kNotPermitted,      // found, but this user may not open it
  kNotOpened,         // found, but the system would not open it
  kFirmwareUnusable,  // the firmware this program carries is unusable
  kDeclined,          // an update was offered and not applied
  kNotUpdated,        // plugged in after the look: not part of the run
  kNotResponding,     // it stopped answering
  kHeld,              // another running copy holds it; nothing was sent to it
  kOtherProduct,      // another product of the vendor: left alone
  kInterrupted,       // a signal stopped the run
  // The run's alone.
  kListed,            // --list, or --check with nothing to do
  kUpdateNeeded,      // --check: at least one unit needs an update
  kSeveralUnits,      // more than one attached and none chosen
  kUsage,             // a usage error, or a log file that cannot be opened; nothing was sent
  kNotPrepared,       // the run could not be prepared (result folder, stdout); nothing was sent
  kReplayDiverged,    // --simulate=replay: a request differed from the recorded one
  kSimulatorDiffers,  // --check-sim: the simulator answered otherwise than the recording
};

// The exit code; for kInterrupted the shell's code for `signo` (0: Ctrl-C's).
int ExitCodeOf(Ending ending, int signo = 0);

// A unit's ending in --json's result objects ("updated", "up-to-date", "failed", "not-found",
// "firmware-unusable", "declined", "not-updated", "not-responding", "held", "other-product",
// "interrupted") and in the summary on stderr ("updated", "up to date", "update failed", ...).
// The run's own endings have neither: empty.
const char* JsonWordOf(Ending ending);
const char* SummaryOf(Ending ending);

// What a unit's result object gives as its reason: the engine's (ReasonWord, ui/ending_words.h,
// the words the update history keeps), where it told one, else the ending's own (nullptr where the
// ending says it all, as for "updated").
const char* ReasonOf(Ending ending, EndingReason engineReason = EndingReason::kNone);

// The ending of a run over several units (--all) from its units' endings: interrupted when a
// signal stopped it; declined when updates were offered and not applied and nothing else
// happened; updated when every unit ended updated, up to date or left alone; else failed.
Ending FoldEndings(const std::vector<Ending>& endings, int signo);

// How a session's run ends: `openFailure` is why its adapter would not open, when it did not.
Ending EndingOf(SessionOutcome outcome, const std::optional<HidOpenFailure>& openFailure);

}  // namespace quellmark
