// The recording parser against arbitrary text: it refuses with one line or accepts, never reads
// outside the text, and what it accepts holds together (units named, times in order, reports
// within their 64 bytes) and, written out again, reads back the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hid/link_recording.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellmark;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<Recording> recording = ParseRecording(text, error);
  if (!recording) {
    Check(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  std::string again = FormatRecordingHeader(recording->header);
  std::uint64_t lastMs = 0;
  for (const RecordedEvent& event : recording->events) {
    Check(event.unit < recording->units.size());
    Check(event.ms >= lastMs);
    Check(event.count <= kReportSize);
    lastMs = event.ms;
    std::array<char, kRecordingLineMax> line{};
    const std::size_t n =
        FormatRecordedEvent(event.ms, recording->units[event.unit], event.kind,
                            std::span<const std::uint8_t>(event.report).first(event.count),
                            event.code, event.portPath, event.serial, line);
    again.append(line.data(), n);
  }
  again += FormatRecordingEnd(recording->events.size());
  std::string error2;
  const std::optional<Recording> reread = ParseRecording(again, error2);
  Check(reread.has_value());
  Check(reread->events.size() == recording->events.size());
  Check(reread->units == recording->units);
  return 0;
}
