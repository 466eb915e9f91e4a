#include "app/cli/log_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <system_error>
#include <utility>

#include "app/cli/console_platform.h"
#include "base/text_format.h"
#include "quellmark_version.h"

namespace quellmark {
namespace {

using Clock = std::chrono::system_clock;

struct UtcTime {
  std::chrono::year_month_day date{};
  std::chrono::hh_mm_ss<std::chrono::milliseconds> time{};
};

UtcTime NowUtc() {
  const auto now = std::chrono::floor<std::chrono::milliseconds>(Clock::now());
  const auto day = std::chrono::floor<std::chrono::days>(now);
  return {std::chrono::year_month_day(day), std::chrono::hh_mm_ss(now - day)};
}

int Int(auto value) { return static_cast<int>(value); }

std::string Reason(int error) { return std::generic_category().message(error); }

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// An argument that would not read back as one word is quoted, so the line shows what was run;
// one with a control character in it is quoted as a shell's $'...', escapes and all.
std::string QuotedArgument(const std::string& arg) {
  if (std::any_of(arg.begin(), arg.end(), IsControl)) {
    std::string quoted = "$'";
    for (const char c : arg) {
      quoted += c == '\''   ? std::string("\\'")
                : c == '\\' ? std::string("\\\\")
                            : std::string(1, c);
    }
    return EscapeControls(quoted) + "'";
  }
  if (!arg.empty() && arg.find_first_of(" \t\"'") == std::string::npos) {
    return arg;
  }
  std::string quoted = "'";
  for (const char c : arg) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// The file is closed when the last copy of the output goes.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Stamp(bool atLineStart) {
  const UtcTime now = NowUtc();
  return FormatText("%s[%02d:%02d:%02d.%03d] ", atLineStart ? "" : "\n",
                    Int(now.time.hours().count()), Int(now.time.minutes().count()),
                    Int(now.time.seconds().count()), Int(now.time.subseconds().count()));
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (!IsControl(c)) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += FormatText("\\x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

std::string LogFileHeader(const std::vector<std::string>& args, long processId) {
  const UtcTime now = NowUtc();
  std::string line = FormatText(
      "==== quellmark " QUELLMARK_VERSION_TEXT ", %04d-%02u-%02u %02d:%02d:%02d UTC, pid %ld:",
      Int(now.date.year()), static_cast<unsigned>(now.date.month()),
      static_cast<unsigned>(now.date.day()), Int(now.time.hours().count()),
      Int(now.time.minutes().count()), Int(now.time.seconds().count()), processId);
  for (const std::string& arg : args) {
    line += ' ';
    line += QuotedArgument(arg);
  }
  line += '\n';
  return line;
}

// Everything the writing thread and the callers share. It outlives the LogFile when Close()
// gave up on a file that takes nothing: the thread, stuck in a write, still holds it.
struct LogFile::Shared {
  Shared(std::string fileName, Output out, bool lineStart, std::size_t queueBound)
      : name(std::move(fileName)),
        output(std::move(out)),
        bound(queueBound),
        atLineStart(lineStart) {}

  const std::string name;
  const Output output;
  const std::size_t bound;
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void(const std::string&)> onFailure;
  std::deque<std::string> queue;
  std::size_t queued = 0;        // bytes in `queue`
  std::uint64_t written = 0;     // texts taken off the queue: progress, for Close()
  std::size_t droppedLines = 0;  // since the last notice
  bool atLineStart;              // of what the file will hold once the queue is written
  bool writing = false;          // a text taken off the queue is being written
  bool failed = false;           // the output refused: nothing more is written
  bool toldDropping = false;
  bool closed = false;  // no more texts taken, no more handler calls
  bool stop = false;

  // With `mutex` held.
  void Push(std::string text) {
    atLineStart = text.back() == '\n';
    queued += text.size();
    queue.push_back(std::move(text));
  }

  void Tell(std::unique_lock<std::mutex>& lock, const std::string& line) const {
    if (closed || !onFailure) {
      return;
    }
    // Outside the lock: the handler may take locks of its own.
    const std::function<void(const std::string&)> handler = onFailure;
    lock.unlock();
    handler(line);
    lock.lock();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return stop || !queue.empty(); });
      if (queue.empty() || closed) {
        return;
      }
      std::string text = std::move(queue.front());
      queue.pop_front();
      queued -= text.size();
      if (failed) {
        ++written;
        changed.notify_all();
        continue;
      }
      writing = true;
      lock.unlock();
      std::string reason;
      const bool ok = output(text, reason);
      lock.lock();
      writing = false;
      ++written;
      changed.notify_all();
      if (!ok) {
        failed = true;
        Tell(lock, FormatText("the log file %s can no longer be written (%s); the rest of the "
                              "trail is lost, the update goes on",
                              name.c_str(), reason.c_str()));
      }
    }
  }
};

LogFile::LogFile(std::string name, Output output, bool atLineStart, std::size_t queueBound)
    : shared_(
          std::make_shared<Shared>(std::move(name), std::move(output), atLineStart, queueBound)),
      thread_([shared = shared_] { shared->Run(); }) {}

// A file still taking text is given the time it needs; one taking nothing is left behind.
LogFile::~LogFile() { Close(std::chrono::seconds(2)); }

std::unique_ptr<LogFile> LogFile::Open(const std::string& path,
                                       const std::vector<std::string>& args, std::string& whyNot,
                                       bool& opened) {
  // Read as well as append: the header must start a line even after a trail that was cut off
  // mid-line.
  std::FILE* const file = OpenFileUtf8(path, "ab+");
  opened = file != nullptr;
  if (file == nullptr) {
    whyNot = Reason(errno);
    return nullptr;
  }
  const std::shared_ptr<std::FILE> held(file, FileCloser{});
  bool atLineStart = true;
  if (std::fseek(file, -1, SEEK_END) == 0) {
    atLineStart = std::fgetc(file) == '\n';
  }
  // Reading and writing one stream need a positioning call between them.
  std::fseek(file, 0, SEEK_END);
  // Written past the stream's buffer, straight to the system: the trail is wanted most after a
  // run that ended badly, and a write stuck on a file nobody reads holds no lock of the C
  // library's, which the program's exit would wait for.
  auto output = [held](std::string_view text, std::string& reason) {
    int error = 0;
    if (!WriteAllTo(DescriptorOf(held.get()), std::string(text), error)) {
      reason = Reason(error);
      return false;
    }
    return true;
  };
  // A file that takes no header would take no trail either: better said before the run.
  if (!output(std::string(atLineStart ? "" : "\n") + LogFileHeader(args, CurrentProcessId()),
              whyNot)) {
    return nullptr;
  }
  return std::make_unique<LogFile>(path, std::move(output), true);
}

void LogFile::SetFailureHandler(std::function<void(const std::string&)> handler) {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->onFailure = std::move(handler);
}

void LogFile::AppendLogText(std::string_view text) {
  if (!text.empty()) {
    Queue(std::string(text), false);
  }
}

void LogFile::TraceLine(std::string_view text) { Queue(EscapeControls(text), true); }

void LogFile::Queue(std::string text, bool traceLine) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.closed || s.failed) {
    return;
  }
  // Stamped under the lock, so that the stamps in the file never go backwards.
  const auto stamped = [&](const std::string& line) { return Stamp(s.atLineStart) + line + '\n'; };
  if (s.queued + text.size() > s.bound) {
    ++s.droppedLines;
    if (!s.toldDropping) {
      s.toldDropping = true;
      s.Tell(lock, FormatText("the log file %s is not taking the trail as fast as it comes; "
                              "lines are dropped (the trail says where), the update goes on",
                              s.name.c_str()));
    }
    return;
  }
  if (s.droppedLines > 0) {
    s.Push(
        stamped(FormatText("%lu lines of this trail were dropped here: the file was not "
                           "taking them",
                           static_cast<unsigned long>(s.droppedLines))));
    s.droppedLines = 0;
  }
  s.Push(traceLine ? stamped(text) : std::move(text));
  lock.unlock();
  s.changed.notify_all();
}

void LogFile::Flush() {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.changed.wait(lock, [&s] { return s.closed || (s.queue.empty() && !s.writing); });
}

void LogFile::Close(std::chrono::milliseconds idle) {
  Shared& s = *shared_;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!thread_.joinable()) {
    return;
  }
  s.stop = true;
  s.changed.notify_all();
  const auto drained = [&s] { return s.queue.empty() && !s.writing; };
  for (std::uint64_t seen = s.written - 1; !drained() && s.written != seen;) {
    seen = s.written;
    s.changed.wait_for(lock, idle, drained);
  }
  if (!drained()) {
    const std::size_t lines = s.queue.size() + (s.writing ? 1 : 0) + s.droppedLines;
    s.Tell(lock, FormatText("the log file %s took nothing for %lld ms; the last %lu lines of "
                            "the trail are lost",
                            s.name.c_str(), static_cast<long long>(idle.count()),
                            static_cast<unsigned long>(lines)));
  }
  s.closed = true;
  s.changed.notify_all();
  const bool stuck = s.writing;
  lock.unlock();
  if (stuck) {
    // Blocked in a write that may never return; it holds what it needs, and the process's end
    // takes it.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void CopiedLog::AppendLog(std::string text, std::uint32_t colour) {
  if (file_ != nullptr) {
    file_->AppendLogText(text);
  }
  shown_.AppendLog(std::move(text), colour);
}

void CopiedLog::AppendMessage(const LogMessage& message, std::uint32_t colour) {
  if (file_ != nullptr) {
    file_->AppendLogText(message.English());
  }
  shown_.AppendMessage(message, colour);
}

}  // namespace quellmark
