#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/message_log.h"
#include "base/trace.h"

namespace quellmark {

// The line that opens one run's trail: version, UTC date and time, the process id (two runs may
// share a file) and the arguments from the program's name on, each quoted when it would not
// read back as one word, ending in a line break.
std::string LogFileHeader(const std::vector<std::string>& args, long processId);

// `text` with every control character written as an escape (\n, \r, \t, \xNN): one line of
// the trail stays one line whatever a name or an argument holds.
std::string EscapeControls(std::string_view text);

// The support trail of --log-file: per run a header line (version, time, process id, the
// arguments), then the message log byte for byte as stdout gets it, with the trace's
// time-stamped lines between, each on a line of its own. Times are UTC: a support case compares
// trails from anywhere, and the clock is read without the C library's shared time zone state,
// from any thread.
//
// The file is appended to, never truncated: an earlier run's trail is what a support case
// often needs most. It is written on a thread of its own, through a bounded queue, so that a
// file that stops taking text (a FIFO nobody reads, a terminal left paused) never holds up the
// adapters: what does not fit is dropped, and the trail says where and how much. A file that
// fails mid-run is said once through the failure handler; the rest of the trail is dropped and
// the update goes on.
//
// Threads: any thread may trace and append; lines reach the file whole, in the order queued.
// Set the failure handler before threads that trace start; it is called on the writing thread,
// never after Close().
//
// The destructor closes, waiting up to 2 s for a file that takes nothing.
class LogFile final : public TraceSink {
 public:
  // Appends `text` wholly, or returns false with the system's reason in `whyNot`. May block.
  using Output = std::function<bool(std::string_view text, std::string& whyNot)>;

  // What may wait for the file before lines are dropped: far more than a whole update's trail
  // produces while a healthy disk takes it.
  static constexpr std::size_t kQueueBound = std::size_t{4} << 20;

  // `name` is how the file is named in the failure message; `atLineStart` says whether what
  // the output already holds ends a line (an empty file does).
  LogFile(std::string name, Output output, bool atLineStart, std::size_t queueBound = kQueueBound);
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens `path` for appending and writes the run's header (`args` from the program's name
  // on). nullptr when the file cannot be opened or written, with the system's reason and
  // whether it was the opening that failed.
  static std::unique_ptr<LogFile> Open(const std::string& path,
                                       const std::vector<std::string>& args, std::string& whyNot,
                                       bool& opened);

  // Called once, with one line without its line break, when a write first fails or a line is
  // first dropped.
  void SetFailureHandler(std::function<void(const std::string&)> handler);

  // Message log text, verbatim.
  void AppendLogText(std::string_view text);
  // Control characters in `text` are written escaped: no argument or name can forge a line.
  void TraceLine(std::string_view text) override;

  // Waits until everything queued so far is written or dropped. For tests and for Close().
  void Flush();
  // Writes what is queued, waiting while the file keeps taking it and for at most `idle` while
  // it takes nothing; what is left then is lost, said through the failure handler. Nothing is
  // written after it, and the handler is not called again.
  void Close(std::chrono::milliseconds idle);

 private:
  struct Shared;
  void Queue(std::string text, bool traceLine);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// The message log as the program shows it, copied into the log file on its way.
class CopiedLog final : public MessageLog {
 public:
  // `file` may be null: then the log is only shown.
  CopiedLog(MessageLog& shown, LogFile* file) : shown_(shown), file_(file) {}
  void AppendLog(std::string text, std::uint32_t colour) override;
  // The file keeps the English that support reads; the shown log words the message.
  void AppendMessage(const LogMessage& message, std::uint32_t colour) override;

 private:
  MessageLog& shown_;
  LogFile* const file_;
};

}  // namespace quellmark
