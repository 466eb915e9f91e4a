#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/isp_report.h"

namespace quellmark {

// What crossed the link during one run, as a text a person can read, diff and grep, and that
// the simulated adapter can play back. One event a line, in the order the UI thread met them:
//
//   quellmark-recording 1
//   program <the program's name and version>
//   bundle-sha256 <64 lower-case hex digits, or "unknown">
//   plan <the carried bundle's plan code, or "?">
//   system <the system the run was made on>
//   <ms> <unit> out <the 64 bytes of a report written, as hex>
//   <ms> <unit> in <the bytes of a report read, as hex: as many as arrived, 1 to 64>
//   <ms> <unit> arrival <port path or "-"> <serial or "-">
//   <ms> <unit> removal <port path or "-"> <serial or "-">
//   <ms> <unit> write-failed <the system's code, hex>
//   <ms> <unit> read-failed <the system's code, hex>
//   end <the number of events>
//
// <ms> counts from the start of the recording and never goes back. <unit> is the name the run
// gave the unit (its port path, serial or interface path; never a space) or "-" for a run over
// one adapter that named none. An arrival is any interface's: the link is told that something
// arrived, not what. The "end" line is written when the recording is closed, so a file without
// it was cut short and is not played.
inline constexpr std::string_view kRecordingMagic = "quellmark-recording";
inline constexpr int kRecordingFormatVersion = 1;
// A line no recording of this format exceeds: an out report is 64 bytes of hex after a time,
// a unit name and a keyword. Longer lines are refused unread.
inline constexpr std::size_t kRecordingLineMax = 512;
// The longest unit name or identity part a line carries; the writer cuts longer ones.
inline constexpr std::size_t kRecordingWordMax = 96;
// The name of the unit of a run that named none.
inline constexpr std::string_view kRecordingNoUnit = "-";

enum class RecordedKind : std::uint8_t {
  kOut,
  kIn,
  kArrival,
  kRemoval,
  kWriteFailed,
  kReadFailed,
};

struct RecordingHeader {
  std::string program;
  std::string bundleSha256;  // 64 lower-case hex digits, or "unknown"
  char plan = '?';
  std::string system;
};

struct RecordedEvent {
  std::uint64_t ms = 0;
  std::size_t unit = 0;  // an index into Recording::units
  RecordedKind kind = RecordedKind::kOut;
  IspReport report{};       // kOut, kIn: the bytes, zeros past `count`
  std::uint16_t count = 0;  // kOut, kIn
  std::uint32_t code = 0;   // kWriteFailed, kReadFailed
  std::string portPath;     // kArrival, kRemoval; empty: not known
  std::string serial;       // kArrival, kRemoval; empty: not known
};

struct Recording {
  RecordingHeader header;
  std::vector<std::string> units;  // in the order they first appear; kRecordingNoUnit included
  std::vector<RecordedEvent> events;
};

// Reads a whole recording. Refuses, with one line saying where and why in `error`, anything
// that is not exactly what a recording of this format holds: another file, another format
// version, a header out of order, an event line that does not parse, a time that goes back, a
// file cut short (no "end" line, or fewer events than it says) or anything after its end.
std::optional<Recording> ParseRecording(std::string_view text, std::string& error);

// The header's lines, each ending in '\n'.
std::string FormatRecordingHeader(const RecordingHeader& header);

// One event's line, ending in '\n', written into `out`, which kRecordingLineMax always fits.
// Returns the line's length. Nothing is allocated: the recorder writes these during an update.
std::size_t FormatRecordedEvent(std::uint64_t ms, std::string_view unit, RecordedKind kind,
                                std::span<const std::uint8_t> bytes, std::uint32_t code,
                                std::string_view portPath, std::string_view serial,
                                std::span<char, kRecordingLineMax> out);

// The last line of a whole recording.
std::string FormatRecordingEnd(std::uint64_t eventCount);

// The keyword of an event, as the lines carry it.
std::string_view RecordedKindName(RecordedKind kind);

// Bytes as the lines write them: two lower-case hex digits each, nothing between.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace quellmark
