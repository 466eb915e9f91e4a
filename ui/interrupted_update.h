#pragma once

#include <string>

#include "engine/update_state.h"

namespace quellmark {

// What a user who stopped an update must be told, for the engine's `updateState` at the stop:
// the state the adapter is left in and that running the program again finishes the update.
// Lines end in "\n"; empty when no update was under way. These are the console program's own
// words, never the message log's.
std::string DescribeInterruptedUpdate(UpdateState updateState, const std::string& program);
// The same, advising `again` (a command line, e.g. "quellmark --all") instead of the program.
std::string DescribeInterruptedUpdate(UpdateState updateState, const std::string& program,
                                      const std::string& again);

}  // namespace quellmark
