#include "app/win32/update_feedback.h"

#include <algorithm>

namespace quellmark {

const wchar_t* UpdateFeedback::Announcement(UpdateEnding ending) {
  switch (ending) {
    case UpdateEnding::kUpdated:
      return L"The firmware update was successful.";
    case UpdateEnding::kFailed:
      return L"The firmware update has failed.";
    case UpdateEnding::kNotResponding:
      return L"The Pelorix is not responding.";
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
  const wchar_t* const text = Announcement(ending);
  if (text == nullptr) {
    return;  // no update was under way
  }
  switch (ending) {
    case UpdateEnding::kFailed:
      Show(TaskbarState::kError);
      break;
    case UpdateEnding::kNotResponding:
      Show(TaskbarState::kPaused);
      break;
    default:
      Show(TaskbarState::kNone);
      break;
  }
  // Action completed, and only the newest of these matters if several queue up.
  output_.Announce(text, NotificationKind::kActionCompleted,
                   NotificationProcessing::kImportantMostRecent);
}

void UpdateFeedback::OnDialogEnding() {
  updating_ = false;
  if (shown_ != TaskbarState::kNone) {
    Show(TaskbarState::kNone);
  }
}

}  // namespace quellmark
