#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/log_file.h"
#include "app/cli/output_writer.h"
#include "app/cli/result_folder.h"
#include "app/cli/signal_watch.h"
#include "app/cli/terminal.h"
#include "app/cli/unit_runner.h"
#include "base/event_loop.h"
#include "quellmark_version.h"
#include "ui/history_recorder.h"

namespace quellmark {

// The way back from the thread that reads the answer to the question, which cannot be joined:
// it may sit in a read for ever once the run has ended without an answer (Ctrl-C at the
// question). Close() before the loop goes; an answer after that is dropped.
class AnswerRelay {
 public:
  explicit AnswerRelay(EventLoop& loop) : loop_(&loop) {}
  void Post(EventLoop::Task task);
  void Close();

 private:
  std::mutex mutex_;
  EventLoop* loop_;
};

// The parts of a console run that do not depend on where the units are.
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
  TerminalProgressView bar;  // a one-unit run's
  StdoutLog shownLog;
  CopiedLog log;  // what a one-unit run's session logs to
  WatchedResultFile resultFile;
  // The update history beside the result file; the sessions record their endings there unless
  // `history` is null (a rehearsal's scratch folder, removed again when it holds no result).
  HistoryRecorder ownHistory{resultFile, "quellmark", QUELLMARK_VERSION_TEXT, SystemSecondsNow};
  HistoryRecorder* history = &ownHistory;

  // Before an update may begin: when the result folder cannot take the result file, says so
  // on stderr and returns false.
  bool CheckResultFolder(const std::string& program);
};

// The one road of every console run, wherever its units are: the look (as much of it as the
// run needs), the plan (the units that take part, or the ending), the units' sessions through
// a UnitRunner, and the report, in the presentation chosen once for the run. `afterStart` runs
// once the run listens for devices (start watching for them there): before the look of a run
// over several units, so that a unit plugged in just after the start is met as a one-unit run
// would meet it; with the session of a one-unit run; never for --list and --check. Returns the
// exit code.
int RunConsole(const CliOptions& options, const std::string& program, Frontend& front,
               const UnitLinks& links, const std::function<void()>& afterStart);

}  // namespace quellmark
