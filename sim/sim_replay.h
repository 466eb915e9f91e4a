#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/link_recording.h"
#include "protocol/isp_report.h"

namespace quellmark {

// Reads and parses a recording file (UTF-8 name). Null, with one line saying why, for a file
// that cannot be read or is not a whole recording (ParseRecording).
std::shared_ptr<const Recording> LoadRecordingFile(const std::string& path, std::string& error);

// What a recorded adapter does after a request, `afterMs` after it arrived.
struct ReplayStep {
  enum class Kind : std::uint8_t { kAnswer, kLeave, kJoin, kFailRead };
  Kind kind = Kind::kAnswer;
  std::uint64_t afterMs = 0;
  IspReport report{};       // kAnswer
  std::uint16_t count = 0;  // kAnswer: the bytes that arrived
};

// One unit of a recording, played as the adapter: each request the host writes must be the
// next one recorded, byte for byte, and is followed by what followed it in the recording. The
// first request that differs, or one past the recording's end, is a divergence, and nothing is
// played after it.
//
// Thread: one (the simulated adapter's). No clock of its own: the adapter schedules the steps.
class SimReplay {
 public:
  SimReplay(std::shared_ptr<const Recording> recording, std::size_t unit);

  // The steps that follow `request`, or nothing once the requests have diverged (divergence()
  // then says how). With `nowMs`, the time on the host's clock, the request must also not come
  // well before the recorded program sent it: a changed wait is a divergence too. The steps
  // are played `delaysKept` after their recorded delays, else at once.
  std::optional<std::vector<ReplayStep>> Take(const IspReport& request,
                                              std::optional<std::uint64_t> nowMs = std::nullopt,
                                              bool delaysKept = false);
  // Whether the recorded write of `request` failed; such a write is taken here, and the
  // following Take() expects the request after it.
  bool FailsWrite(const IspReport& request);

  // Empty while every request matched; else one line naming the request's number (from 1,
  // counting this unit's requests), the bytes expected and the bytes sent.
  const std::string& divergence() const { return divergence_; }
  // Requests taken so far, and in the recording altogether.
  std::uint64_t requestsTaken() const { return taken_; }
  std::uint64_t requestsRecorded() const { return recorded_; }

 private:
  // The index of the next recorded request at or after `from`, or events_.size().
  std::size_t NextOut(std::size_t from) const;
  bool Diverge(const IspReport& request);
  // Empty, or the line naming a request sent well before its recorded wait had passed.
  std::string EarlyBy(std::uint64_t nowMs) const;

  std::shared_ptr<const Recording> recording_;
  std::vector<const RecordedEvent*> events_;  // this unit's
  std::size_t next_ = 0;                      // the next request expected
  std::uint64_t taken_ = 0;
  std::uint64_t recorded_ = 0;
  std::string divergence_;
  // When the last thing recorded before the next request was played on the host's clock; none
  // before the update has begun, since a look's answer may wait on a person (the prompt, the
  // dialog's Update button) for as long as they like.
  std::optional<std::uint64_t> lastPlayedMs_;
  bool updateBegun_ = false;
  std::string unitName_;
};

// The line that names a divergence: the request's number and, byte by byte, what was
// recorded and what was sent. `expected` null: the recording had ended.
std::string DivergenceLine(const std::string& unit, std::uint64_t number, const IspReport* expected,
                           const IspReport& sent);

}  // namespace quellmark
