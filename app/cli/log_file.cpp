#include "app/cli/log_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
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

// An argument that would not read back as one word is quoted, so the line shows what was run.
std::string QuotedArgument(const std::string& arg) {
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

}  // namespace

std::string LogFileHeader(const std::vector<std::string>& args) {
  const UtcTime now = NowUtc();
  std::string line =
      FormatText("==== quellmark " QUELLMARK_VERSION_TEXT ", %04d-%02u-%02u %02d:%02d:%02d UTC:",
                 Int(now.date.year()), static_cast<unsigned>(now.date.month()),
                 static_cast<unsigned>(now.date.day()), Int(now.time.hours().count()),
                 Int(now.time.minutes().count()), Int(now.time.seconds().count()));
  for (const std::string& arg : args) {
    line += ' ';
    line += QuotedArgument(arg);
  }
  line += '\n';
  return line;
}

LogFile::LogFile(std::string name, Output output, bool atLineStart)
    : name_(std::move(name)), output_(std::move(output)), atLineStart_(atLineStart) {}

std::unique_ptr<LogFile> LogFile::Open(const std::string& path,
                                       const std::vector<std::string>& args, std::string& whyNot) {
  // Read as well as append: the header must start a line even after a trail that was cut off
  // mid-line.
  std::FILE* const opened = OpenFileUtf8(path, "ab+");
  if (opened == nullptr) {
    whyNot = Reason(errno);
    return nullptr;
  }
  const std::shared_ptr<std::FILE> file(opened, FileCloser{});
  bool atLineStart = true;
  if (std::fseek(file.get(), -1, SEEK_END) == 0) {
    atLineStart = std::fgetc(file.get()) == '\n';
  }
  // Reading and writing one stream need a positioning call between them.
  std::fseek(file.get(), 0, SEEK_END);
  auto output = [file](std::string_view text, std::string& reason) {
    // Flushed at once: the trail is wanted most after a run that ended badly.
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
        std::fflush(file.get()) != 0) {
      reason = Reason(errno);
      return false;
    }
    return true;
  };
  // A file that takes no header would take no trail either: better said before the run.
  if (!output(std::string(atLineStart ? "" : "\n") + LogFileHeader(args), whyNot)) {
    return nullptr;
  }
  return std::make_unique<LogFile>(path, std::move(output), true);
}

void LogFile::SetFailureHandler(std::function<void(const std::string&)> handler) {
  const std::lock_guard<std::mutex> lock(mutex_);
  onFailure_ = std::move(handler);
}

void LogFile::AppendLogText(std::string_view text) {
  if (text.empty()) {
    return;
  }
  std::string failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    Write(text, failure);
  }
  Report(failure);
}

void LogFile::TraceLine(std::string_view text) {
  std::string failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Read under the lock, so that the stamps in the file never go backwards.
    const UtcTime now = NowUtc();
    std::string line =
        FormatText("%s[%02d:%02d:%02d.%03d] ", atLineStart_ ? "" : "\n",
                   Int(now.time.hours().count()), Int(now.time.minutes().count()),
                   Int(now.time.seconds().count()), Int(now.time.subseconds().count()));
    line += text;
    line += '\n';
    Write(line, failure);
  }
  Report(failure);
}

bool LogFile::Write(std::string_view text, std::string& failure) {
  if (failed_) {
    return false;
  }
  std::string reason;
  if (!output_(text, reason)) {
    failed_ = true;
    failure = FormatText(
        "the log file %s can no longer be written (%s); the rest of the trail "
        "is lost, the update goes on",
        name_.c_str(), reason.c_str());
    return false;
  }
  atLineStart_ = text.back() == '\n';
  return true;
}

void LogFile::Report(const std::string& failure) {
  if (failure.empty()) {
    return;
  }
  // Outside the write lock: the handler may take locks of its own.
  std::function<void(const std::string&)> handler;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    handler = onFailure_;
  }
  if (handler) {
    handler(failure);
  }
}

void CopiedLog::AppendLog(std::string text, std::uint32_t colour) {
  if (file_ != nullptr) {
    file_->AppendLogText(text);
  }
  shown_.AppendLog(std::move(text), colour);
}

}  // namespace quellmark
