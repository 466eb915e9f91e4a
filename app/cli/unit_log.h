#pragma once

#include <cstdint>
#include <string>

#include "app/cli/log_file.h"
#include "app/cli/output_writer.h"
#include "app/cli/unit_bars.h"
#include "base/message_log.h"

namespace quellmark {

// One unit's message log where several units share stdout: whole lines only, each prefixed
// with the unit's name and ": ", so that lines of units updated at once never run into one
// another and a script can follow each unit with grep. The log file gets the same lines.
//
// Thread: the loop's.
class UnitLog final : public MessageLog {
 public:
  // `shown` false: the log file alone gets the lines (--json keeps stdout for its objects).
  // `file` may be null.
  UnitLog(std::string name, UnitBars& bars, OutputWriter& writer, LogFile* file, bool shown)
      : prefix_(std::move(name) + ": "), bars_(bars), writer_(writer), file_(file), shown_(shown) {}

  void AppendLog(std::string text, std::uint32_t colour) override;
  // The log file keeps the English that support reads; stdout gets the message worded.
  void AppendMessage(const LogMessage& message, std::uint32_t colour) override;
  // Writes a line left open at the end of the unit's run, ended.
  void Flush();

 private:
  // The whole lines of `open` + `text`, each prefixed; what is left open stays in `open`.
  std::string TakeLines(std::string& open, const std::string& text) const;
  void Emit(const std::string& english, const std::string& shown);

  const std::string prefix_;
  UnitBars& bars_;
  OutputWriter& writer_;
  LogFile* const file_;
  const bool shown_;
  // The start of a line not yet ended, as the file and as stdout will have it.
  std::string openEnglish_;
  std::string openShown_;
};

}  // namespace quellmark
