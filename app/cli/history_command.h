#pragma once

#include <string>

namespace quellmark {

// --history: prints the update history kept beside the result file in `resultDir`, one line
// per update, or with `json` each record as its schema-1 object. A history that is damaged is
// printed up to the damage, which stderr then names (line, what is wrong, how many lines after
// it were not read); the file is only read, never repaired. No history yet is said on stderr.
// Exit 0, or 1 when the history is damaged or cannot be read; the caller checks stdout.
int RunHistory(const std::string& program, const std::string& resultDir, bool json);

}  // namespace quellmark
