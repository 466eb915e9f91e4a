#include "app/cli/exit_codes.h"

namespace quellmark {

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
    case SessionOutcome::kInterrupted:
      return ExitCode(ExitStatus::kInterrupted);
  }
  return ExitCode(ExitStatus::kFailed);
}

}  // namespace quellmark
