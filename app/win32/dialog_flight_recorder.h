#pragma once

#include <memory>
#include <string>

#include "ui/flight_recorder.h"

namespace quellmark {

// The dialog's flight recorder: the last update of the adapter kept in `folder` (the result
// file's) as the console programs keep theirs, timed by the system's tick count. `program` is
// the program's name and version for the recording's header.
std::unique_ptr<FlightRecorder> MakeDialogFlightRecorder(const std::string& program,
                                                         const std::string& folder);

}  // namespace quellmark
