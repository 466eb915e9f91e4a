#include "sim/sim_replay.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/text_format.h"

namespace quellmark {

std::shared_ptr<const Recording> LoadRecordingFile(const std::string& path, std::string& error) {
  // Far above any update's recording (a plan '2' update writes under 2 MB): a bigger file is
  // not one, and is not read into memory to find that out.
  constexpr std::uintmax_t kLargest = 64ULL * 1024 * 1024;
  const std::filesystem::path name(std::u8string(path.begin(), path.end()));
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(name, ec);
  if (ec) {
    error = "cannot read it: " + ec.message();
    return nullptr;
  }
  if (size > kLargest) {
    error = "not a recording (it is far too large to be one)";
    return nullptr;
  }
  std::ifstream in(name, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    error = "cannot read it";
    return nullptr;
  }
  std::optional<Recording> recording = ParseRecording(text, error);
  if (!recording) {
    return nullptr;
  }
  return std::make_shared<const Recording>(std::move(*recording));
}

SimReplay::SimReplay(std::shared_ptr<const Recording> recording, std::size_t unit)
    : recording_(std::move(recording)) {
  if (recording_ == nullptr) {
    return;
  }
  if (unit < recording_->units.size() && recording_->units[unit] != kRecordingNoUnit) {
    unitName_ = recording_->units[unit];
  }
  for (const RecordedEvent& event : recording_->events) {
    if (event.unit == unit) {
      events_.push_back(&event);
      recorded_ += event.kind == RecordedKind::kOut ? 1U : 0U;
    }
  }
  // What came before the first request happened before anyone asked: the adapter is simply
  // there, as the recorded one was when the program first looked.
  next_ = NextOut(0);
}

std::size_t SimReplay::NextOut(std::size_t from) const {
  while (from < events_.size() && events_[from]->kind != RecordedKind::kOut) {
    ++from;
  }
  return from;
}

bool SimReplay::Diverge(const IspReport& request) {
  if (divergence_.empty()) {
    divergence_ = DivergenceLine(
        unitName_, taken_ + 1, next_ < events_.size() ? &events_[next_]->report : nullptr, request);
  }
  return false;
}

bool SimReplay::FailsWrite(const IspReport& request) {
  if (!divergence_.empty() || next_ >= events_.size() || events_[next_]->report != request) {
    return false;
  }
  const std::size_t after = next_ + 1;
  if (after >= events_.size() || events_[after]->kind != RecordedKind::kWriteFailed) {
    return false;
  }
  ++taken_;
  next_ = NextOut(after);
  return true;
}

namespace {

// The host's look at a unit, its state and its version: what comes before an offer to update,
// and so before a person's answer to it.
bool IsLook(const IspReport& request) {
  return request[2] == kSignature0 && request[3] == kSignature1 &&
         (request[4] == USBUID_ISP_EFM8_CMD_DEVICE_STATUS ||
          request[4] == USBUID_ISP_EFM8_CMD_DEVICE_VERSION);
}

// How much sooner than recorded a request may come. The host's own waits are what is held:
// a replay plays the adapter's answers at once or at their recorded delays, so a request waits
// here as long as it did, or longer on a loaded machine, never much less unless its wait
// changed. Short gaps are the machine's, not a wait.
constexpr std::uint64_t kEarlyMarginMs = 150;
std::uint64_t EarlyMargin(std::uint64_t recordedGapMs) {
  return std::max(kEarlyMarginMs, recordedGapMs / 4);
}

}  // namespace

std::string SimReplay::EarlyBy(std::uint64_t nowMs) const {
  if (!lastPlayedMs_ || next_ == 0) {
    return {};
  }
  const std::uint64_t recordedGap = events_[next_]->ms - events_[next_ - 1]->ms;
  const std::uint64_t gap = nowMs > *lastPlayedMs_ ? nowMs - *lastPlayedMs_ : 0;
  if (gap + EarlyMargin(recordedGap) >= recordedGap) {
    return {};
  }
  const std::string who = unitName_.empty() ? std::string() : unitName_ + ": ";
  return FormatText(
      "%srequest %llu differs from the recording in its wait: sent %llu ms after the %s "
      "before it, %llu ms in the recording",
      who.c_str(), static_cast<unsigned long long>(taken_) + 1,
      static_cast<unsigned long long>(gap),
      std::string(RecordedKindName(events_[next_ - 1]->kind)).c_str(),
      static_cast<unsigned long long>(recordedGap));
}

std::optional<std::vector<ReplayStep>> SimReplay::Take(const IspReport& request,
                                                       std::optional<std::uint64_t> nowMs,
                                                       bool delaysKept) {
  if (!divergence_.empty() || next_ >= events_.size() || events_[next_]->report != request) {
    Diverge(request);
    return std::nullopt;
  }
  if (nowMs) {
    if (std::string early = EarlyBy(*nowMs); !early.empty()) {
      divergence_ = std::move(early);
      return std::nullopt;
    }
  }
  const RecordedEvent& out = *events_[next_];
  ++taken_;
  std::vector<ReplayStep> steps;
  std::size_t at = next_ + 1;
  for (; at < events_.size() && events_[at]->kind != RecordedKind::kOut; ++at) {
    const RecordedEvent& event = *events_[at];
    ReplayStep step;
    step.afterMs = event.ms - out.ms;
    switch (event.kind) {
      case RecordedKind::kIn:
        step.kind = ReplayStep::Kind::kAnswer;
        step.report = event.report;
        step.count = event.count;
        break;
      case RecordedKind::kRemoval:
        step.kind = ReplayStep::Kind::kLeave;
        break;
      case RecordedKind::kArrival:
        step.kind = ReplayStep::Kind::kJoin;
        break;
      case RecordedKind::kReadFailed:
        step.kind = ReplayStep::Kind::kFailRead;
        break;
      case RecordedKind::kOut:
      case RecordedKind::kWriteFailed:
        // A failed write that Take() meets was told after the write was taken (posted by the
        // link's writer): the adapter got the request and the host heard of a failure. Its
        // answer, if any, is the next event.
        continue;
    }
    steps.push_back(step);
  }
  next_ = at;
  updateBegun_ = updateBegun_ || !IsLook(request);
  if (nowMs && updateBegun_) {
    lastPlayedMs_ = *nowMs + (delaysKept && !steps.empty() ? steps.back().afterMs : 0);
  }
  return steps;
}

std::string DivergenceLine(const std::string& unit, std::uint64_t number, const IspReport* expected,
                           const IspReport& sent) {
  const std::string who = unit.empty() ? std::string() : unit + ": ";
  const std::string sentHex = HexBytes(sent);
  if (expected == nullptr) {
    return FormatText(
        "%srequest %llu differs from the recording: the recording has no more "
        "requests; sent %s",
        who.c_str(), static_cast<unsigned long long>(number), sentHex.c_str());
  }
  std::size_t byte = 0;
  while (byte < sent.size() && sent[byte] == (*expected)[byte]) {
    ++byte;
  }
  return FormatText("%srequest %llu differs from the recording at byte %u: expected %s, sent %s",
                    who.c_str(), static_cast<unsigned long long>(number),
                    static_cast<unsigned>(byte), HexBytes(*expected).c_str(), sentHex.c_str());
}

}  // namespace quellmark
