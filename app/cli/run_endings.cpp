/*
 * Turns the ways a run or a unit can end into what scripts and users see: exit codes, --json
 * words, summary lines and reasons. One constant table, indexed by the enum's value, holds the
 * words and the exit codes other than a signal's. EndingOf translates a session's outcome into an
 * Ending, FoldEndings reduces several units' endings to one for the run, and the lookup functions
 * read the table row of the result. Nothing here keeps state between calls.
 */
#include "app/cli/run_endings.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "app/cli/exit_codes.h"
#include "ui/ending_words.h"
#include "ui/translation.h"

namespace quellmark {
namespace {

// The words are string literals, so the pointers handed out stay valid for the life of the program
// and nobody frees them.
struct Row {
  Ending ending;
  ExitStatus exit;
  const char* json;     // empty for the run's own endings
  const char* summary;  // empty for the run's own endings
  const char* reason;   // nullptr: the ending says it all
};

// In the enum's order; a static_assert below holds them together.
constexpr std::array kRows{
    Row{Ending::kUpdated, ExitStatus::kDone, "updated", QUELLMARK_N_("updated"), nullptr},
    Row{Ending::kUpToDate, ExitStatus::kDone, "up-to-date", QUELLMARK_N_("up to date"), nullptr},
    Row{Ending::kFailed, ExitStatus::kFailed, "failed", QUELLMARK_N_("update failed"), nullptr},
    Row{Ending::kNotFound, ExitStatus::kNoAdapter, "not-found", QUELLMARK_N_("not found"), nullptr},
    Row{Ending::kNotPermitted, ExitStatus::kNoAdapter, "not-found",
        QUELLMARK_N_("found, but this user may not open it"), "not-permitted"},
    Row{Ending::kNotOpened, ExitStatus::kNoAdapter, "not-found",
        QUELLMARK_N_("found, but it would not open"), "not-opened"},
    Row{Ending::kFirmwareUnusable, ExitStatus::kBundleError, "firmware-unusable",
        QUELLMARK_N_("carried firmware unusable"), nullptr},
    Row{Ending::kDeclined, ExitStatus::kDeclined, "declined", QUELLMARK_N_("not updated"),
        "not-confirmed"},
    Row{Ending::kNotUpdated, ExitStatus::kDeclined, "not-updated",
        QUELLMARK_N_("plugged in after the look; not updated (run again to update it)"),
        "plugged-in-late"},
    Row{Ending::kNotResponding, ExitStatus::kNoAnswer, "not-responding",
        QUELLMARK_N_("not responding"), "no-answer"},
    Row{Ending::kHeld, ExitStatus::kAdapterHeld, "held",
        QUELLMARK_N_("held by another program; nothing was sent to it"), "held-by-another-program"},
    Row{Ending::kOtherProduct, ExitStatus::kDone, "other-product",
        QUELLMARK_N_("another product; left alone"), "another-product"},
    Row{Ending::kInterrupted, ExitStatus::kInterrupted, "interrupted", QUELLMARK_N_("interrupted"),
        "signal"},
    Row{Ending::kListed, ExitStatus::kDone, "", "", nullptr},
    Row{Ending::kUpdateNeeded, ExitStatus::kUpdateNeeded, "", "", nullptr},
    Row{Ending::kSeveralUnits, ExitStatus::kSeveralAdapters, "", "", nullptr},
    Row{Ending::kUsage, ExitStatus::kUsage, "", "", nullptr},
    Row{Ending::kNotPrepared, ExitStatus::kFailed, "", "", nullptr},
    Row{Ending::kReplayDiverged, ExitStatus::kReplayDiverged, "", "", nullptr},
    Row{Ending::kSimulatorDiffers, ExitStatus::kSimulatorDiffers, "", "", nullptr},
};

// Checks each row's position, then the number of rows: the loop alone would pass a table whose
// last rows are absent. With kSimulatorDiffers at 19 the table needs 20 rows. An ending added
// after kSimulatorDiffers must replace it in the last line, or the count no longer covers the
// whole enum.
constexpr bool InEnumOrder() {
  for (std::size_t at = 0; at < kRows.size(); ++at) {
    if (static_cast<std::size_t>(kRows[at].ending) != at) {
      return false;
    }
  }
  return kRows.size() == static_cast<std::size_t>(Ending::kSimulatorDiffers) + 1;
}
static_assert(InEnumOrder(), "one row per ending, in the enum's order");

// Indexes without a range check, relying on the assertion above and on `ending` being one of the
// enumerators.
const Row& RowOf(Ending ending) { return kRows[static_cast<std::size_t>(ending)]; }

}  // namespace

int ExitCodeOf(Ending ending, int signo) {
  // Signal 2 gives 130. An interruption without a signal number takes its table row's code, and
  // `signo` is ignored for every other ending.
  if (ending == Ending::kInterrupted && signo != 0) {
    // The exit status a shell gives a program the signal ended. Windows has no such rule; the
    // Windows program answers with the same numbers, so that scripts read one set.
    return 128 + signo;
  }
  return ExitCode(RowOf(ending).exit);
}

const char* JsonWordOf(Ending ending) { return RowOf(ending).json; }
const char* SummaryOf(Ending ending) { return RowOf(ending).summary; }

const char* ReasonOf(Ending ending, EndingReason engineReason) {
  // The engine's word is asked for first because it is the more precise; the row's reason is only
  // the fallback.
  if (const char* word = ReasonWord(engineReason)) {
    return word;
  }
  return RowOf(ending).reason;
}

Ending FoldEndings(const std::vector<Ending>& endings, int signo) {
  // A signal outranks the units' own endings, even when all of them were updated.
  if (signo != 0) {
    return Ending::kInterrupted;
  }
  // True for an empty list too, so a run without units and without a signal folds to kUpdated.
  const auto all = [&](std::initializer_list<Ending> of) {
    return std::all_of(endings.begin(), endings.end(), [&](Ending ending) {
      return std::find(of.begin(), of.end(), ending) != of.end();
    });
  };
  // At least one unit must be declined, and none may have ended outside this set. Declined with up
  // to date gives kDeclined; declined with updated gives kFailed, since neither set holds both.
  if (std::find(endings.begin(), endings.end(), Ending::kDeclined) != endings.end() &&
      all({Ending::kDeclined, Ending::kUpToDate, Ending::kOtherProduct, Ending::kNotUpdated})) {
    return Ending::kDeclined;
  }
  return all({Ending::kUpdated, Ending::kUpToDate, Ending::kOtherProduct}) ? Ending::kUpdated
                                                                           : Ending::kFailed;
}

Ending EndingOf(SessionOutcome outcome, const std::optional<HidOpenFailure>& openFailure) {
  switch (outcome) {
    case SessionOutcome::kUpdated:
      return Ending::kUpdated;
    case SessionOutcome::kNothingToDo:
      return Ending::kUpToDate;
    case SessionOutcome::kUpdateFailed:
      return Ending::kFailed;
    case SessionOutcome::kNoAdapter:
      // The open failure matters for this outcome alone; without one, no unit was met that refused
      // to open.
      if (!openFailure) {
        return Ending::kNotFound;
      }
      switch (openFailure->refusal) {
        case HidOpenRefusal::kHeld:
          return Ending::kHeld;
        case HidOpenRefusal::kNotPermitted:
          return Ending::kNotPermitted;
        case HidOpenRefusal::kOther:
          return Ending::kNotOpened;
      }
      // Reached only by a refusal outside the enumerators. With no default label, compilers can
      // still warn when a new one is left out of the switch.
      return Ending::kNotOpened;
    case SessionOutcome::kBundleError:
      return Ending::kFirmwareUnusable;
    case SessionOutcome::kDeclined:
      return Ending::kDeclined;
    case SessionOutcome::kNoAnswer:
      return Ending::kNotResponding;
    case SessionOutcome::kInterrupted:
      return Ending::kInterrupted;
  }
  // An outcome outside the enumerators counts as a failure, never as success.
  return Ending::kFailed;
}

}  // namespace quellmark
