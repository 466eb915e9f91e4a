#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/cli/output_writer.h"
#include "base/message_log.h"
#include "ui/progress.h"
#include "ui/transfer_status.h"

namespace quellmark {

// "[####....]": `percent` of `width` cells filled.
std::string BarText(int percent, int width);

// The longest start of UTF-8 `text` that a terminal shows in `columns` columns: cut between
// characters, never inside one, with East Asian wide characters taking two columns.
std::string FitToColumns(const std::string& text, std::size_t columns);

// The progress bar on stderr, drawn only while stderr is a terminal (a pipe or a log file gets
// none). It shares the screen with the message log on stdout, so the log clears the bar's
// line before it writes and draws the bar again after. The line is cut to the terminal's
// width: a wrapped line could not be cleared with one carriage return.
class TerminalProgressView final : public ProgressView {
 public:
  TerminalProgressView(bool drawOnStderr, OutputWriter& writer)
      : draw_(drawOnStderr), writer_(writer) {}

  void SetBarPosition(int percent) override;

  // Where the transfer stands, read at each redraw; empty (the default) shows the bar alone.
  // The source must stay valid until it is replaced.
  void SetTransferSource(std::function<TransferFacts()> source);

  void HideBar();
  void ShowBar();

 private:
  void Draw();

  bool draw_;
  OutputWriter& writer_;
  bool visible_ = false;
  int percent_ = -1;  // -1: never positioned, nothing to draw
  std::function<TransferFacts()> source_;
  TransferStatus status_;
  std::string shown_;  // the line on the screen while visible_
};

// The message log of the terminal program: every text, byte for byte, on stdout.
class StdoutLog final : public MessageLog {
 public:
  StdoutLog(TerminalProgressView& bar, OutputWriter& writer) : bar_(bar), writer_(writer) {}
  void AppendLog(std::string text, std::uint32_t colour) override;
  void AppendMessage(const LogMessage& message, std::uint32_t colour) override;

 private:
  TerminalProgressView& bar_;
  OutputWriter& writer_;
};

}  // namespace quellmark
