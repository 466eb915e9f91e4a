/*
 * Draws one progress row per unit on the terminal and wipes the rows again on Hide. SetPercent and
 * Show both go through Draw, which gets its text from Lines, skips a frame equal to the one on
 * screen and keeps what it wrote in shown_. The next Draw or Hide needs that record to know what
 * there is to cover.
 */
#include "app/cli/unit_bars.h"

#include <algorithm>

#include "app/cli/console_platform.h"
#include "app/cli/terminal.h"
#include "base/text_format.h"

namespace quellmark {
namespace {

constexpr int kBarWidth = 20;

}  // namespace

int UnitBars::AddRow(std::string name) {
  rows_.push_back({std::move(name)});
  return static_cast<int>(rows_.size()) - 1;
}

void UnitBars::SetPercent(int row, int percent) {
  // The clamp also keeps -1 out, so a row once positioned stays drawn; at() throws for a row that
  // AddRow never returned.
  rows_.at(static_cast<std::size_t>(row)).percent = std::clamp(percent, 0, 100);
  Draw();
}

std::vector<std::string> UnitBars::Lines() const {
  std::vector<std::string> lines;
  const bool block = TerminalErasesWithEscape();
  std::string single;
  for (const Row& row : rows_) {
    if (row.percent < 0) {
      continue;
    }
    if (block) {
      lines.push_back(FormatText("%-14s %s %3d%%", row.name.c_str(),
                                 BarText(row.percent, kBarWidth).c_str(), row.percent));
    } else {
      single += FormatText("%s%s %d%%", single.empty() ? "" : "  ", row.name.c_str(), row.percent);
    }
  }
  if (!block && !single.empty()) {
    lines.push_back(std::move(single));
  }
  // The last column is left free: a line that fills it moves the cursor on some terminals.
  for (std::string& line : lines) {
    line.resize(std::min(line.size(), TerminalColumns() - 1));
  }
  return lines;
}

void UnitBars::Draw() {
  if (!draw_) {
    return;
  }
  std::vector<std::string> lines = Lines();
  if (lines.empty() || (visible_ && lines == shown_)) {
    return;
  }
  std::string frame = "\r";
  if (TerminalErasesWithEscape()) {
    frame += "\033[J";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      frame += (i == 0 ? "" : "\n") + lines[i];
    }
    // The cursor goes back to the block's first row, where the next erase has to start: three rows
    // move it up two. A single row sends no move, since terminals take a count of 0 as 1.
    if (lines.size() > 1) {
      frame += FormatText("\r\033[%uA", static_cast<unsigned>(lines.size() - 1));
    }
  } else {
    frame += lines.front();
    if (visible_ && !shown_.empty() && shown_.front().size() > lines.front().size()) {
      frame.append(shown_.front().size() - lines.front().size(), ' ');
    }
  }
  writer_.Bar(frame);
  shown_ = std::move(lines);
  visible_ = true;
}

void UnitBars::Hide() {
  if (!visible_) {
    return;
  }
  std::string wipe = "\r";
  if (TerminalErasesWithEscape()) {
    wipe += "\033[J";
  } else {
    // visible_ is set only after a draw with at least one line, so front() exists here.
    wipe.append(shown_.front().size(), ' ');
    wipe += '\r';
  }
  writer_.Bar(wipe);
  visible_ = false;
}

void UnitBars::Show() { Draw(); }

}  // namespace quellmark
