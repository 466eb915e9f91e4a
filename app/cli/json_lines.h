#pragma once

#include <string>

namespace quellmark {

// The objects of --json, one per line on stdout, each with "schema":1 so that a script can
// refuse a format it does not know. Each is returned without its line end.

// A JSON string, quotes included: names can hold backslashes (Windows location paths) and, from
// a device's own serial, any byte.
std::string JsonString(const std::string& text);

// {"schema":1,"type":"progress","name":..,"percent":N}: where one unit's update stands.
std::string ProgressJson(const std::string& name, int percent);

// {"schema":1,"type":"result","name":..,"result":..,"exitCode":N}: how one unit's run ended;
// `result` is one of the words ResultTextFor (app/cli/unit_fleet.h) gives.
std::string ResultJson(const std::string& name, const std::string& result, int exitCode);

}  // namespace quellmark
