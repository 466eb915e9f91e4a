#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/unit_runner.h"
#include "base/event_loop.h"
#include "hid/link_recorder.h"
#include "hid/recording_link.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"
#include "ui/flight_recorder.h"

namespace quellmark {

// `--record FILE`: every link of the run wrapped in a RecordingLink, all writing one file whose
// header names this program, the carried bundle's SHA-256 and plan, and the system.
//
// Thread: the loop's. Lifetime: outlives the run's sessions; the links it wraps outlive it.
class RunRecording {
 public:
  // Null when the run records nothing. A file that cannot be opened is a usage error, said in
  // `whyNot` before anything is sent.
  static std::unique_ptr<RunRecording> Open(const CliOptions& options, const EventLoop& loop,
                                            std::string& whyNot);
  RunRecording(std::FILE* file, const std::string& name, const RecordingHeader& header,
               const EventLoop& loop);

  // The same links, recording.
  UnitLinks Wrap(const UnitLinks& links);
  // Writes the end of the recording; false (the support trail says why) when it is not whole.
  bool Close() { return recorder_.Close(); }

 private:
  LinkRecorder recorder_;
  std::vector<std::unique_ptr<RecordingLink>> links_;
};

// The header of a recording this program makes now: its version, the carried bundle.
RecordingHeader ThisRunsRecordingHeader();

// The same links, each recorded by the flight recorder.
UnitLinks FlightRecorded(FlightRecorder& recorder, const UnitLinks& links);

// Refuses a replay of a recording made with another bundle, whose requests this program would
// not send: one line, or empty.
std::string CheckReplayBundle(const std::vector<SimConfig>& units);

// After a replay: the first divergence of any unit (one line, naming the unit), or nothing.
std::optional<std::string> ReplayDivergence(
    const std::vector<std::unique_ptr<SimulatedAdapter>>& units);

}  // namespace quellmark
