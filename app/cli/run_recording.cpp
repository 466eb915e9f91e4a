/*
 * Wraps the links of a run so that they are recorded, and checks replays against the program and
 * the simulated units. RunRecording::Open opens the file, and Wrap then puts recording links that
 * share one recorder in place of the originals; FlightRecorded does the like for the flight
 * recorder. CheckReplayBundle compares bundles, and ReplayDivergence reads what the simulated
 * units noted.
 */
#include "app/cli/run_recording.h"

#include <cerrno>
#include <cstring>

#include "app/cli/console_platform.h"
#include "bundle/bundle_digest.h"
#include "bundle/bundle_loader.h"
#include "quellmark_version.h"
#include "sim/simulated_adapter.h"

namespace quellmark {

RecordingHeader ThisRunsRecordingHeader() {
  return OwnRecordingHeader("quellmark " QUELLMARK_VERSION_TEXT, QUELLMARK_SYSTEM_NAME);
}

UnitLinks FlightRecorded(FlightRecorder& recorder, const UnitLinks& links) {
  // The first link is added at once, later ones only when asked for. The returned function holds
  // the recorder by reference, so the recorder must outlive it.
  HidLink& look = recorder.Add(links.first);
  return {look,
          [&recorder, another = links.another]() -> HidLink& { return recorder.Add(another()); }};
}

std::unique_ptr<RunRecording> RunRecording::Open(const CliOptions& options, const EventLoop& loop,
                                                 std::string& whyNot) {
  // Leaves `whyNot` untouched: null alone means no recording was asked for, null with words means
  // the file would not open.
  if (!options.record) {
    return nullptr;
  }
  std::FILE* file = OpenFileUtf8(*options.record, "wb");
  if (file == nullptr) {
    whyNot = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<RunRecording>(file, *options.record, ThisRunsRecordingHeader(), loop);
}

RunRecording::RunRecording(std::FILE* file, const std::string& name, const RecordingHeader& header,
                           const EventLoop& loop)
    : recorder_(file, name, header, [&loop] { return loop.Now(); }) {}

UnitLinks RunRecording::Wrap(const UnitLinks& links) {
  // Call this once per object, since front() is the link just added only if the list was empty.
  // The links are held by pointer, so references to them survive the vector's growth.
  links_.push_back(std::make_unique<RecordingLink>(links.first, recorder_));
  return {*links_.front(), [this, another = links.another]() -> HidLink& {
            links_.push_back(std::make_unique<RecordingLink>(another(), recorder_));
            return *links_.back();
          }};
}

std::string CheckReplayBundle(const std::vector<SimConfig>& units) {
  if (units.empty() || !units.front().replay) {
    return {};
  }
  const RecordingHeader& recorded = units.front().replay->header;
  const RecordingHeader ours = ThisRunsRecordingHeader();
  // A recording whose digest is "unknown" passes. If this program has no usable bundle its digest
  // is empty, which differs from a recorded one and is refused as "none usable".
  if (recorded.bundleSha256 != "unknown" && recorded.bundleSha256 != ours.bundleSha256) {
    return "replay: the recording was made with another firmware bundle (SHA-256 " +
           recorded.bundleSha256.substr(0, 16) + "..., this program carries " +
           (ours.bundleSha256.empty() ? std::string("none usable")
                                      : ours.bundleSha256.substr(0, 16) + "...") +
           ")";
  }
  return {};
}

std::optional<std::string> ReplayDivergence(
    const std::vector<std::unique_ptr<SimulatedAdapter>>& units) {
  for (const std::unique_ptr<SimulatedAdapter>& unit : units) {
    if (std::string line = unit->replayDivergence(); !line.empty()) {
      return line;
    }
  }
  return std::nullopt;
}

}  // namespace quellmark
