#pragma once

#include <string>

#include "app/cli/cli_options.h"

namespace quellmark {

// --check-sim FILE: holds the built-in simulated adapter (as --simulate's keys describe it)
// against the adapter recorded in FILE, unit by unit, and prints on stdout one line for each
// answer or timing where the two differ. Exit 0 when the simulator answered as the recording
// did, 11 when it did not, 2 when the recording is refused (nothing is run).
int RunSimulatorCheck(const std::string& program, const CliOptions& options);

}  // namespace quellmark
