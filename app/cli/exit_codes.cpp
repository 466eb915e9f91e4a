/*
 * Turns the way a run ended, a session's outcome or a signal's number, into the process's exit
 * code.
 */
#include "app/cli/exit_codes.h"

#include "app/cli/signal_watch.h"

namespace quellmark {

// Both systems: Windows has no such rule, and scripts read one set of codes.
int ExitCodeForSignal(int signo) { return 128 + signo; }

int ExitCodeFor(SessionOutcome outcome) {
  switch (outcome) {
    case SessionOutcome::kUpdated:
    case SessionOutcome::kNothingToDo:
      return ExitCode(ExitStatus::kDone);
    case SessionOutcome::kUpdateFailed:
      return ExitCode(ExitStatus::kFailed);
    case SessionOutcome::kNoAdapter:
      return ExitCode(ExitStatus::kNoAdapter);
    case SessionOutcome::kBundleError:
      return ExitCode(ExitStatus::kBundleError);
    case SessionOutcome::kDeclined:
      return ExitCode(ExitStatus::kDeclined);
    case SessionOutcome::kNoAnswer:
      return ExitCode(ExitStatus::kNoAnswer);
    // The same 130 that ExitCodeForSignal gives for signal 2 (128 + 2); RunSession replaces it
    // with the code of the signal it caught.
    case SessionOutcome::kInterrupted:
      return ExitCode(ExitStatus::kInterrupted);
  }
  // A value that none of the cases names counts as a failure.
  return ExitCode(ExitStatus::kFailed);
}

}  // namespace quellmark
