#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/cli/log_file.h"
#include "app/cli/output_writer.h"
#include "app/cli/result_folder.h"
#include "app/cli/signal_watch.h"
#include "app/cli/terminal.h"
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

}  // namespace quellmark
