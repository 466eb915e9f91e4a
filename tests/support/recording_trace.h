// A trace sink that keeps every line, for tests of what a piece says in the support trail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/trace.h"

namespace quellmark::test {

class RecordingTraceSink final : public TraceSink {
 public:
  void TraceLine(std::string_view text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

}  // namespace quellmark::test
