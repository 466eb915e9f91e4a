#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/json_text.h"  // JsonString

namespace quellmark {

// The objects of --json, one per line on stdout, each with "schema":1 so that a script can
// refuse a format it does not know. Each is returned without its line end.

// {"schema":1,"type":"progress","name":..,"percent":N,"image":I}: where one unit's update
// stands, N of every byte it sends (never going back), I the image on its way (0 to 4, null
// between transfers).
std::string ProgressJson(const std::string& name, int percent, std::optional<std::size_t> image);

// {"schema":1,"type":"result","name":..,"result":..,"exitCode":N,"reason":R}: how one unit's
// run ended; `result` is one of the words JsonWordOf (app/cli/run_endings.h) gives, R a word of
// ReasonOf's or null (nullptr) where the result says it all. An update whose version could not
// be written to the result file adds "recorded":false.
std::string ResultJson(const std::string& name, const std::string& result, int exitCode,
                       const char* reason, bool recorded = true);

}  // namespace quellmark
