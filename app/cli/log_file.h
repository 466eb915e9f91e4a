#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_log.h"
#include "base/trace.h"

namespace quellmark {

// The line that opens one run's trail: version, UTC date and time, and the arguments from the
// program's name on, ending in a line break.
std::string LogFileHeader(const std::vector<std::string>& args);

// The support trail of --log-file: per run a header line (version, time, arguments), then the
// message log byte for byte as stdout gets it, with the trace's time-stamped lines between,
// each on a line of its own. Times are UTC: a support case compares trails from anywhere, and
// the clock is read without the C library's shared time zone state, from any thread.
//
// The file is appended to, never truncated: an earlier run's trail is what a support case
// often needs most. A file that fails mid-run is said once through the failure handler; the
// rest of the trail is dropped and the update goes on.
//
// Threads: any thread may trace and append; writes are serialised. Set the failure handler
// before threads that trace start.
class LogFile final : public TraceSink {
 public:
  // Appends `text` wholly, or returns false with the system's reason in `whyNot`.
  using Output = std::function<bool(std::string_view text, std::string& whyNot)>;

  // `name` is how the file is named in the failure message; `atLineStart` says whether what
  // the output already holds ends a line (an empty file does).
  LogFile(std::string name, Output output, bool atLineStart);

  // Opens `path` for appending and writes the run's header (`args` from the program's name
  // on). nullptr when the file cannot be opened or written, with the system's reason.
  static std::unique_ptr<LogFile> Open(const std::string& path,
                                       const std::vector<std::string>& args, std::string& whyNot);

  // Called once, with one line without its line break, when a write first fails.
  void SetFailureHandler(std::function<void(const std::string&)> handler);

  // Message log text, verbatim.
  void AppendLogText(std::string_view text);
  void TraceLine(std::string_view text) override;

 private:
  // With mutex_ held. False once the output has failed; `failure` then holds the message for
  // the handler if this write was the one that failed.
  bool Write(std::string_view text, std::string& failure);
  void Report(const std::string& failure);

  const std::string name_;
  const Output output_;
  std::function<void(const std::string&)> onFailure_;
  std::mutex mutex_;
  bool atLineStart_;
  bool failed_ = false;
};

// The message log as the program shows it, copied into the log file on its way.
class CopiedLog final : public MessageLog {
 public:
  // `file` may be null: then the log is only shown.
  CopiedLog(MessageLog& shown, LogFile* file) : shown_(shown), file_(file) {}
  void AppendLog(std::string text, std::uint32_t colour) override;

 private:
  MessageLog& shown_;
  LogFile* const file_;
};

}  // namespace quellmark
