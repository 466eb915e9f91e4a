// Stand-ins for what a front end gives the engine, for runs that look at the engine and the
// adapter rather than at the screen: the fuzzers, the benchmarks and the end-to-end tests.
#pragma once

#include <cstdint>
#include <string>

#include "base/message_log.h"
#include "engine/engine_ui.h"
#include "ui/progress.h"
#include "ui/update_history.h"

namespace quellmark::test {

class DiscardLog final : public MessageLog {
 public:
  void AppendLog(std::string /*text*/, std::uint32_t /*colour*/) override {}
};

class DiscardProgressView final : public ProgressView {
 public:
  void SetBarPosition(int /*percent*/) override {}
};

// The result file in memory: what was appended (to the result file in `content`, to the
// update history in `history`), or a folder that cannot be made and files that cannot be
// written.
class MemoryResultFile final : public ResultFile {
 public:
  explicit MemoryResultFile(bool fails = false) : fails_(fails) {}
  std::string ResultDirectory() const override { return "/results/"; }
  bool CreateDirectoryPath(const std::string& /*path*/) override { return !fails_; }
  bool AppendResultFile(const std::string& /*directory*/, const std::string& fileName,
                        const std::string& text) override {
    if (fails_) {
      return false;
    }
    (fileName == kHistoryFileName ? history : content) += text;
    return true;
  }
  std::string content;
  std::string history;

 private:
  bool fails_;
};

}  // namespace quellmark::test
