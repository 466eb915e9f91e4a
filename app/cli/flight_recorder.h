#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/unit_runner.h"
#include "base/event_loop.h"
#include "hid/link_recorder.h"
#include "hid/link_recording.h"
#include "hid/recording_link.h"

namespace quellmark {

// The last update of each unit, recorded without being asked, so that support can ask for it
// after the fact: every link of the run records to a file of its own in `folder`, and when the
// run ends, a recording in which an update began replaces that unit's
// "last-update-<unit>.txt"; any other is dropped, so a look or a run with nothing to do keeps
// the last update's. A folder or disk that refuses the file loses the recording, said once on
// the support trail, and never the update.
//
// Thread: the loop's. Lifetime: outlives the run's sessions; the links it wraps outlive it.
class FlightRecorder {
 public:
  // `folder` ends with the system's separator.
  FlightRecorder(std::string folder, const RecordingHeader& header, const EventLoop& loop);
  FlightRecorder(const FlightRecorder&) = delete;
  FlightRecorder& operator=(const FlightRecorder&) = delete;
  ~FlightRecorder();

  UnitLinks Wrap(const UnitLinks& links);
  // Closes every recording and keeps those of updates under their units' names. Once.
  void Finish();

  // Where a unit's last update is kept.
  static std::string FileFor(const std::string& folder, const std::string& unitName);

 private:
  struct Unit;
  HidLink& Add(HidLink& inner);

  const std::string folder_;
  const RecordingHeader header_;
  const EventLoop& loop_;
  std::vector<std::unique_ptr<Unit>> units_;
  bool finished_ = false;
};

}  // namespace quellmark
