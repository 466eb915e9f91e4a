/*
 * Turns the events of an update into task-bar states and one spoken ending. OnUpdateStarted opens
 * an update, OnBarPosition passes values on only while it is open, and OnOutcome or OnDialogEnding
 * closes it. State changes go through Show, so shown_ is the last state sent.
 */
#include "app/win32/update_feedback.h"

#include <algorithm>
#include <string>

#include "base/win32/utf16.h"
#include "ui/translation.h"

namespace quellmark {

const char* UpdateFeedback::Announcement(UpdateEnding ending) {
  switch (ending) {
    case UpdateEnding::kUpdated:
      return QUELLMARK_N_("The firmware update was successful.");
    case UpdateEnding::kFailed:
      return QUELLMARK_N_("The firmware update has failed.");
    case UpdateEnding::kNotResponding:
      return QUELLMARK_N_("The Pelorix is not responding.");
    case UpdateEnding::kNothingToDo:
    case UpdateEnding::kDeclined:
    case UpdateEnding::kAdapterGone:
      break;
  }
  return nullptr;
}

void UpdateFeedback::Show(TaskbarState state) {
  shown_ = state;
  output_.SetTaskbarState(state);
}

void UpdateFeedback::OnUpdateStarted(int percent) {
  // A repeated start leaves the running update's state and value alone.
  if (updating_) {
    return;
  }
  updating_ = true;
  Show(TaskbarState::kNormal);
  output_.SetTaskbarValue(std::clamp(percent, 0, 100));
}

void UpdateFeedback::OnBarPosition(int percent) {
  // Outside an update the bar shows a wait or nothing, which the button need not repeat.
  if (updating_) {
    output_.SetTaskbarValue(std::clamp(percent, 0, 100));
  }
}

void UpdateFeedback::OnOutcome(UpdateEnding ending) {
  updating_ = false;
  const char* const english = Announcement(ending);
  if (english == nullptr) {
    return;  // no update was under way
  }
  switch (ending) {
    case UpdateEnding::kFailed:
      Show(TaskbarState::kError);
      break;
    case UpdateEnding::kNotResponding:
      Show(TaskbarState::kPaused);
      break;
    // Only kUpdated gets here: the endings without an announcement have already returned.
    default:
      Show(TaskbarState::kNone);
      break;
  }
  // Action completed, and only the newest of these matters if several queue up.
  const std::wstring text = Widen(Translate(english)).value_or(std::wstring());
  // Text that cannot be widened is announced as an empty string.
  output_.Announce(text, NotificationKind::kActionCompleted,
                   NotificationProcessing::kImportantMostRecent);
}

void UpdateFeedback::OnDialogEnding() {
  updating_ = false;
  // An error or paused button outlives its update, so shown_ decides here, not updating_.
  if (shown_ != TaskbarState::kNone) {
    Show(TaskbarState::kNone);
  }
}

}  // namespace quellmark
