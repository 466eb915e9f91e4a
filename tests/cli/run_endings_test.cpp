/*
 * Pins down what a script sees when a run ends: the exit code, the JSON result word and the
 * reason. A session's outcome and the failed open, if there was one, go through EndingOf to a
 * single Ending, and ExitCodeOf, JsonWordOf and ReasonOf read from that. Over several units,
 * FoldEndings first reduces the list of endings to one, which ExitCodeOf turns into the code. A
 * signal's number is passed beside the ending, since it alters the code of an interrupted run.
 */
#include "app/cli/run_endings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellmark {
namespace {

// How each way a session ends reads to a script: the exit code, the result word and the
// reason, the held unit decided by the open that failed.
TEST(RunEndings, EverySessionEndingReadsOneWay) {
  // Three refusals of the same path. The refusal decides how kNoAdapter reads: held gives 7 and
  // "held", the other two give 3 and "not-found" with different reasons.
  const HidOpenFailure held{"/dev/hidraw0", HidOpenRefusal::kHeld, 0};
  const HidOpenFailure denied{"/dev/hidraw0", HidOpenRefusal::kNotPermitted, 13};
  const HidOpenFailure busy{"/dev/hidraw0", HidOpenRefusal::kOther, 16};
  struct Case {
    const char* label;
    SessionOutcome outcome;
    std::optional<HidOpenFailure> failure;
    EndingReason engineReason;
    int exitCode;
    std::string json;
    const char* reason;  // nullptr: null
  };
  // The three kUpdateFailed rows share code 1 and "failed" and differ in the engine's reason,
  // which ReasonOf turns into a word. The "declined" and "interrupted" rows have kNone there, so
  // their reasons come from the ending itself.
  const Case cases[] = {
      {"updated", SessionOutcome::kUpdated, {}, EndingReason::kNone, 0, "updated", nullptr},
      {"up to date",
       SessionOutcome::kNothingToDo,
       {},
       EndingReason::kNone,
       0,
       "up-to-date",
       nullptr},
      {"chip 1 failed verification",
       SessionOutcome::kUpdateFailed,
       {},
       EndingReason::kChip1ChecksumMismatch,
       1,
       "failed",
       "chip1-checksum-mismatch"},
      {"unplugged",
       SessionOutcome::kUpdateFailed,
       {},
       EndingReason::kAdapterRemoved,
       1,
       "failed",
       "adapter-removed"},
      {"units not told apart",
       SessionOutcome::kUpdateFailed,
       {},
       EndingReason::kUnitNotTold,
       1,
       "failed",
       "unit-not-told"},
      {"none attached",
       SessionOutcome::kNoAdapter,
       {},
       EndingReason::kNone,
       3,
       "not-found",
       nullptr},
      {"held by another copy", SessionOutcome::kNoAdapter, held, EndingReason::kNone, 7, "held",
       "held-by-another-program"},
      {"not permitted", SessionOutcome::kNoAdapter, denied, EndingReason::kNone, 3, "not-found",
       "not-permitted"},
      {"would not open", SessionOutcome::kNoAdapter, busy, EndingReason::kNone, 3, "not-found",
       "not-opened"},
      {"firmware unusable",
       SessionOutcome::kBundleError,
       {},
       EndingReason::kNone,
       4,
       "firmware-unusable",
       nullptr},
      {"declined",
       SessionOutcome::kDeclined,
       {},
       EndingReason::kNone,
       5,
       "declined",
       "not-confirmed"},
      {"silent",
       SessionOutcome::kNoAnswer,
       {},
       EndingReason::kNoAnswer,
       6,
       "not-responding",
       "no-answer"},
      {"interrupted",
       SessionOutcome::kInterrupted,
       {},
       EndingReason::kNone,
       130,
       "interrupted",
       "signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Ending ending = EndingOf(c.outcome, c.failure);
    EXPECT_EQ(ExitCodeOf(ending), c.exitCode);
    EXPECT_EQ(JsonWordOf(ending), c.json);
    const char* reason = ReasonOf(ending, c.engineReason);
    // Null is turned into "null" first, because a std::string cannot be built from a null pointer,
    // and comparing the bare pointers would compare addresses, not words.
    EXPECT_EQ(reason == nullptr ? std::string("null") : std::string(reason),
              c.reason == nullptr ? std::string("null") : std::string(c.reason));
  }
  // A signal's own code wins over Ctrl-C's.
  EXPECT_EQ(ExitCodeOf(Ending::kInterrupted, 15), 143);
}

TEST(RunEndings, ARunOverSeveralUnitsEndsAsItsUnitsDid) {
  using E = Ending;
  struct Case {
    const char* label;
    std::vector<Ending> endings;
    int signo;
    int exitCode;
  };
  // A single unit's own code gives way to 1 in a mixed run: held alone is 7, but beside an updated
  // unit it makes the run 1. Declined offers give 5 until a failure stands beside them, and
  // kNotUpdated next to kUpdated, with nothing declined, gives 1.
  const Case cases[] = {
      {"all updated or left alone", {E::kUpdated, E::kUpToDate, E::kOtherProduct}, 0, 0},
      {"one failed", {E::kUpdated, E::kFailed}, 0, 1},
      {"one held", {E::kUpdated, E::kHeld}, 0, 1},
      {"only offers not taken", {E::kDeclined, E::kUpToDate, E::kNotUpdated}, 0, 5},
      {"an offer not taken beside a failure", {E::kDeclined, E::kNotResponding}, 0, 1},
      {"plugged in late", {E::kUpdated, E::kNotUpdated}, 0, 1},
      {"stopped by a signal", {E::kUpdated, E::kInterrupted}, 2, 130},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExitCodeOf(FoldEndings(c.endings, c.signo), c.signo), c.exitCode) << c.label;
  }
}

}  // namespace
}  // namespace quellmark
