#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hid/link_recording.h"

namespace quellmark {

// Writes a recording (hid/link_recording.h) of what crossed one or more links to a file. The
// lines of an update go into a buffer made once, and reach the file a block at a time, so an
// event costs a few hundred bytes of copying and no allocation. A file that refuses a write (a
// full disk, a folder gone read-only) loses the recording, said once on the support trail, and
// nothing else: the update never waits for the recording or stops for it.
//
// Thread: one thread, the UI thread of the links it records. Lifetime: outlives the links that
// record into it.
class LinkRecorder {
 public:
  // Milliseconds on the run's own clock; the recording counts from its first reading.
  using Clock = std::function<std::chrono::milliseconds()>;
  static constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

  // Takes `file` (open for writing; null: a recorder that was never able to record, which
  // `failed()` says) and writes the header at once. `name` is how the support trail names the
  // file.
  LinkRecorder(std::FILE* file, std::string name, const RecordingHeader& header, Clock clock);
  LinkRecorder(const LinkRecorder&) = delete;
  LinkRecorder& operator=(const LinkRecorder&) = delete;
  ~LinkRecorder();

  void Record(std::string_view unit, RecordedKind kind, std::span<const std::uint8_t> bytes,
              std::uint32_t code = 0, std::string_view portPath = {}, std::string_view serial = {});
  // Writes the end line and closes the file; once only. False when the recording is not whole.
  bool Close();
  bool failed() const { return failed_; }
  std::uint64_t events() const { return events_; }

 private:
  void Append(std::string_view text);
  void Flush();
  void Lose(const char* what);

  std::FILE* file_;
  const std::string name_;
  Clock clock_;
  std::chrono::milliseconds start_{0};
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::uint64_t events_ = 0;
  bool failed_ = false;
};

}  // namespace quellmark
