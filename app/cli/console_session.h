#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/log_file.h"
#include "app/cli/output_writer.h"
#include "app/cli/result_folder.h"
#include "app/cli/signal_watch.h"
#include "app/cli/terminal.h"
#include "base/event_loop.h"
#include "engine/engine_ui.h"
#include "hid/hid_link.h"
#include "quellmark_version.h"
#include "ui/history_recorder.h"
#include "ui/update_session.h"
#include "ui/windowless_controls.h"

namespace quellmark {

class AnswerRelay;

// The parts of a console run that do not depend on where the adapter is.
struct Frontend {
  // `logFile` (null: none) gets a copy of the message log.
  Frontend(const std::string& resultDir, OutputWriter& out, SignalWatch& watch, LogFile* logFile);
  ~Frontend();

  OutputWriter& writer;
  SignalWatch& signals;
  LogFile* const logFile;  // null: none
  const bool terminal;
  EventLoop loop{EventLoop::ClockKind::kReal};
  std::shared_ptr<AnswerRelay> answers;
  TerminalProgressView bar;
  StdoutLog shownLog;
  CopiedLog log;  // what the session logs to
  WindowlessControls dialog{loop, bar};
  WatchedResultFile resultFile;
  // The update history beside the result file; the sessions record their endings there unless
  // `history` is null (a rehearsal's scratch folder, removed again when it holds no result).
  HistoryRecorder ownHistory{resultFile, "quellmark", QUELLMARK_VERSION_TEXT, SystemSecondsNow};
  HistoryRecorder* history = &ownHistory;

  // Before an update may begin: when the result folder cannot take the result file, says so
  // on stderr and returns the exit code; nullopt when it can.
  std::optional<int> CheckResultFolder(const std::string& program);
};

// The outcome, and for kInterrupted the exit code of the signal that ended the run.
struct SessionEnd {
  SessionOutcome outcome;
  int exitCode;
};

// One update session over `link` until it ends: the question on the terminal, Ctrl-C in good
// order, and what the user is told on stderr at the end. `afterStart` runs once the session
// listens to the link (start watching for devices there).
SessionEnd RunSession(const CliOptions& options, const std::string& program, Frontend& front,
                      HidLink& link, const std::function<void()>& afterStart);

// Says on stderr whether the program hears of adapters coming and going: "watching" names
// how when it does (e.g. "on hidraw"); without it an update that restarts the adapter fails.
void ReportDeviceWatch(OutputWriter& writer, const std::string& program, bool watching,
                       const std::string& how, const std::string& whyNot);

// A second signal while the first is being honoured: the user wants out now, and may be
// leaving the adapter half-written. Says so on stderr and ends the program with the signal's
// exit code.
// `again` is the command line that finishes the update.
[[noreturn]] void EndAtOnce(int signo, const std::string& program, bool terminal,
                            const std::string& again);
// The same for a run over several units, naming those whose update was under way; `again` is
// the command line that finishes them.
[[noreturn]] void EndUnitsAtOnce(int signo, const std::string& program, bool terminal,
                                 const std::vector<std::string>& atRisk, const std::string& again);

// A run against the built-in simulated adapter.
int RunSimulated(const CliOptions& options, const std::string& program, OutputWriter& writer,
                 SignalWatch& signals, LogFile* logFile);

// A run against the adapter on this machine's bus; one per system.
int RunOnHardware(const CliOptions& options, const std::string& program, OutputWriter& writer,
                  SignalWatch& signals, LogFile* logFile);

// The whole program after the system's entry point: `args` without the program's name, UTF-8.
int RunConsoleProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace quellmark
