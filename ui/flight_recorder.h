#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hid/hid_link.h"
#include "hid/link_recorder.h"
#include "hid/link_recording.h"
#include "hid/recording_link.h"

namespace quellmark {

// The last update of each unit, recorded without being asked, so that support can ask for it
// after the fact: every link added records to a file of its own in `folder`, and at Finish(),
// a recording in which an update began replaces that unit's "last-update-<unit>.txt"; any
// other is dropped, so a look or a run with nothing to do keeps the last update's. A folder or
// disk that refuses the file loses the recording, said once on the support trail, and never
// the update. The console programs and the dialog keep theirs the same way.
//
// Thread: the UI thread of the links. Lifetime: outlives the sessions over its links; the links
// it wraps outlive it.
class FlightRecorder {
 public:
  // Opens a file for writing by its UTF-8 name; null with errno set when it cannot.
  using OpenFile = std::function<std::FILE*(const std::string& name)>;
  // `folder` ends with the system's separator.
  FlightRecorder(std::string folder, const RecordingHeader& header, LinkRecorder::Clock clock,
                 OpenFile open);
  FlightRecorder(const FlightRecorder&) = delete;
  FlightRecorder& operator=(const FlightRecorder&) = delete;
  ~FlightRecorder();

  // The same link, recording.
  HidLink& Add(HidLink& inner);
  // Closes every recording and keeps those of updates under their units' names. Once.
  void Finish();

  // Where a unit's last update is kept.
  static std::string FileFor(const std::string& folder, const std::string& unitName);

 private:
  struct Unit;

  const std::string folder_;
  const RecordingHeader header_;
  const LinkRecorder::Clock clock_;
  const OpenFile open_;
  std::vector<std::unique_ptr<Unit>> units_;
  bool finished_ = false;
};

// The header of a recording the running program makes: `program` (its name and version),
// `system`, and the bundle it carries, read from its own file.
RecordingHeader OwnRecordingHeader(const std::string& program, const std::string& system);

}  // namespace quellmark
