// Where in an update a fault can be put: every command the plan's update sends, and the first, a
// middle and the last slice of every image it writes, in the simulator's POINT syntax.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/bundle_fixture.h"

namespace quellmark::test {

inline std::uint32_t SliceCount(std::size_t length, bool paged) {
  std::uint32_t slices = 0;
  for (std::size_t offset = 0; offset < length; ++slices) {
    std::size_t n = length - offset < 59 ? length - offset : 59;
    if (paged && n > 256 - offset % 256) {
      n = 256 - offset % 256;
    }
    offset += n;
  }
  return slices;
}

inline std::vector<std::string> UpdatePoints(char plan, const ExecutableFixture& fx) {
  std::vector<std::string> points = {"status", "version",  "jump-isp",
                                     "erase",  "checksum", "image-info"};
  const auto addSlices = [&points](const char* target, std::uint32_t first, std::uint32_t last) {
    for (const std::uint32_t slice : {first, (first + last) / 2, last}) {
      points.push_back(std::string(target) + ":" + std::to_string(slice));
    }
  };
  if (plan == '2') {
    points.push_back("chip2-start");
    // The simulator counts chip 2's slices across both files.
    const std::uint32_t file1 = SliceCount(fx.images[1].size(), false);
    addSlices("chip2", 1, file1);
    addSlices("chip2", file1 + 1, file1 + SliceCount(fx.images[2].size(), false));
  } else if (plan == '3') {
    for (const char* command :
         {"chip1-prepare", "chip1-enable", "chip1-erase", "chip1-verify", "chip1-end"}) {
      points.push_back(command);
    }
    addSlices("chip1", 1, SliceCount(fx.images[4].size(), true));
  }
  addSlices("image0", 1, SliceCount(fx.images[0].size(), false));
  return points;
}

// What the matrices count, printed with their results.
struct MatrixFigures {
  int rows = 0;
  int hangs = 0;
  int falseSuccesses = 0;
  int recovered = 0;
};

}  // namespace quellmark::test
