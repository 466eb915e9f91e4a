#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/sim_config.h"

namespace quellmark {

struct CliOptions {
  bool help = false;
  bool version = false;
  bool english = false;  // the system's own English, whatever the user's language
  bool simulate = false;
  SimConfig sim;                         // the first simulated unit
  std::vector<SimConfig> simUnits;       // every simulated unit, the first included
  bool yes = false;                      // press Update as soon as it is offered
  std::optional<std::string> resultDir;  // where the result file goes
  std::optional<std::string> logFile;    // the support trail, appended to
  std::optional<std::string> record;     // every exchange of the run, written to
  std::optional<std::string> checkSim;   // a recording to hold the simulator against
  unsigned giveUpSeconds = 30;           // silence from the adapter that ends the run
  bool list = false;                     // list every attached adapter, update none
  bool check = false;                    // say whether any attached adapter needs an update
  bool json = false;                     // JSON objects on stdout instead of the log
  std::optional<std::string> device;     // update only the unit of this name
  bool all = false;                      // update every attached adapter that needs it
  bool history = false;                  // print the update history, update nothing
};

// Parses the program's arguments (without argv[0]). Returns an empty string on success,
// otherwise a one-line message for stderr.
std::string ParseCliOptions(const std::vector<std::string>& args, CliOptions& out);

std::string CliUsage(const std::string& program);

// What a usage error prints: the reason, and where the whole help is, not the help itself.
std::string CliUsageError(const std::string& program, const std::string& error);

}  // namespace quellmark
