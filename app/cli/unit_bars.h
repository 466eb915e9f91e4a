#pragma once

#include <string>
#include <vector>

#include "app/cli/output_writer.h"

namespace quellmark {

// The progress of several units updated at once, on stderr while it is a terminal: one line per
// unit, drawn as a block below the log. The cursor rests on the block's first line, so that the
// log, which clears the block before it writes, goes on where the block was. Where the terminal
// may not know the escapes that move the cursor, one line carries every unit instead.
//
// Thread: the loop's.
class UnitBars {
 public:
  UnitBars(bool drawOnStderr, OutputWriter& writer) : draw_(drawOnStderr), writer_(writer) {}

  // A unit's line, shown from its first position on. Returns its row.
  int AddRow(std::string name);
  void SetPercent(int row, int percent);

  void Hide();
  void Show();

 private:
  struct Row {
    std::string name;
    int percent = -1;  // -1: not positioned yet, not drawn
  };
  void Draw();
  std::vector<std::string> Lines() const;

  bool draw_;
  OutputWriter& writer_;
  std::vector<Row> rows_;
  bool visible_ = false;
  std::vector<std::string> shown_;
};

}  // namespace quellmark
