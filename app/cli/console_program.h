#pragma once

#include <string>
#include <vector>

namespace quellmark {

// The whole console program after the system's entry point: `args` without the program's
// name, UTF-8. Returns the exit code.
int RunConsoleProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace quellmark
