#pragma once

namespace quellmark {

// The exit codes of both console programs, the ones their --help and the README list. Which one
// a run ends with is chosen by the table of endings (run_endings.h) alone. A run stopped by a
// signal exits with the shell's code for it instead (ExitCodeForSignal).
enum class ExitStatus : int {
  kDone = 0,               // updated, or nothing to do
  kFailed = 1,             // the update failed, or the run could not be prepared
  kUsage = 2,              // a usage error, or a log file that cannot be opened; nothing was sent
  kNoAdapter = 3,          // no usable adapter
  kBundleError = 4,        // the firmware this program carries is unusable
  kDeclined = 5,           // an update was offered and not applied
  kNoAnswer = 6,           // the adapter stopped answering
  kAdapterHeld = 7,        // another running copy holds the adapter; nothing was sent to it
  kUpdateNeeded = 8,       // --check: at least one attached adapter needs an update
  kSeveralAdapters = 9,    // more than one attached and none chosen; nothing was sent but the look
  kReplayDiverged = 10,    // --simulate=replay: a request differed from the recorded one
  kSimulatorDiffers = 11,  // --check-sim: the simulator answered otherwise than the recording
  kInterrupted = 130       // as Ctrl-C, for a run that knows no signal
};

constexpr int ExitCode(ExitStatus status) { return static_cast<int>(status); }

}  // namespace quellmark
