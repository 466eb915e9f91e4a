#pragma once

#include <functional>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/frontend.h"
#include "app/cli/unit_runner.h"

namespace quellmark {

// The one road of every console run, wherever its units are: the look (as much of it as the
// run needs), the plan (the units that take part, or the ending), the units' sessions through
// a UnitRunner, and the report, in the presentation chosen once for the run. `afterStart` runs
// once the run listens for devices (start watching for them there): before the look of a run
// over several units, so that a unit plugged in just after the start is met as a one-unit run
// would meet it; with the session of a one-unit run; never for --list and --check. Returns the
// exit code.
int RunConsole(const CliOptions& options, const std::string& program, Frontend& front,
               const UnitLinks& links, const std::function<void()>& afterStart);

}  // namespace quellmark
