/*
 * Turns link events into text lines and carries them to a file through one fixed buffer. Record()
 * formats a line on the stack and appends it, a buffer without room for the next piece is written
 * out first, and Close() adds the end line and writes the rest. The methods share failed_: once it
 * is set nothing more is written, though Close() still closes the file.
 */
#include "hid/link_recorder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/trace.h"

namespace quellmark {

LinkRecorder::LinkRecorder(std::FILE* file, std::string name, const RecordingHeader& header,
                           Clock clock)
    : file_(file), name_(std::move(name)), clock_(std::move(clock)) {
  if (file_ == nullptr) {
    failed_ = true;
    return;
  }
  // Our buffer is the only one: a block goes to the system in one write, and a failure is seen
  // by the write that met it.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  buffer_.resize(kBlockSize);
  start_ = clock_();
  Append(FormatRecordingHeader(header));
}

LinkRecorder::~LinkRecorder() { Close(); }

void LinkRecorder::Record(std::string_view unit, RecordedKind kind,
                          std::span<const std::uint8_t> bytes, std::uint32_t code,
                          std::string_view portPath, std::string_view serial) {
  if (failed_ || file_ == nullptr) {
    return;
  }
  const std::chrono::milliseconds now = clock_() - start_;
  std::array<char, kRecordingLineMax> line{};
  // A clock reading below start_ counts as 0; cast to unsigned as it stands, -5 ms would become an
  // enormous time.
  const std::size_t length =
      FormatRecordedEvent(static_cast<std::uint64_t>(std::max<std::int64_t>(now.count(), 0)), unit,
                          kind, bytes, code, portPath, serial, line);
  ++events_;
  Append(std::string_view(line.data(), length));
}

bool LinkRecorder::Close() {
  if (file_ == nullptr) {
    return !failed_;
  }
  if (!failed_) {
    Append(FormatRecordingEnd(events_));
    Flush();
  }
  // file_ is null from here on, so a second Close(), such as the destructor's, only repeats the
  // result, and Record() does nothing.
  if (std::fclose(std::exchange(file_, nullptr)) != 0 && !failed_) {
    Lose("closing it failed");
  }
  return !failed_;
}

void LinkRecorder::Append(std::string_view text) {
  if (failed_) {
    return;
  }
  if (used_ + text.size() > buffer_.size()) {
    Flush();
    if (failed_) {
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, text.data(), text.size());
  used_ += text.size();
}

void LinkRecorder::Flush() {
  if (failed_ || used_ == 0) {
    return;
  }
  const std::size_t written = std::fwrite(buffer_.data(), 1, used_, file_);
  if (written != used_) {
    Lose(std::strerror(errno));
    return;
  }
  used_ = 0;
}

void LinkRecorder::Lose(const char* what) {
  failed_ = true;
  Trace("the recording %s is lost: %s", name_.c_str(), what);
}

}  // namespace quellmark
