#pragma once

#include <string_view>

#include "engine/update_outcome.h"

namespace quellmark {

// The task-bar button's progress states the dialog uses (the system's TBPF_NOPROGRESS,
// TBPF_NORMAL, TBPF_ERROR, TBPF_PAUSED).
enum class TaskbarState { kNone, kNormal, kError, kPaused };

// UI Automation's NotificationKind and NotificationProcessing, with the system's values: the
// cross toolchain's headers lack them.
enum class NotificationKind { kItemAdded = 0, kItemRemoved = 1, kActionCompleted = 2 };
enum class NotificationProcessing { kImportantAll = 0, kImportantMostRecent = 1, kAll = 2 };

// Where the update's feedback outside the dialog's own controls goes: the task-bar button and
// the screen reader. The dialog sends it to the system; a test records it.
class FeedbackOutput {
 public:
  virtual ~FeedbackOutput() = default;
  virtual void SetTaskbarState(TaskbarState state) = 0;
  // 0..100.
  virtual void SetTaskbarValue(int percent) = 0;
  virtual void Announce(std::wstring_view text, NotificationKind kind,
                        NotificationProcessing processing) = 0;
};

// Which of those the dialog's events call for: a normal bar that follows the dialog's own while
// an update runs, an error bar when it fails, a paused one while the adapter does not answer
// (a late answer may still carry the update on), none once it succeeded or the dialog ends; and
// the ending of an update, and only that, said to a screen reader once, so that a user who
// does not watch the log still hears how it went.
//
// Thread: the dialog's.
class UpdateFeedback {
 public:
  explicit UpdateFeedback(FeedbackOutput& output) : output_(output) {}

  // At Update, with the bar where it stands.
  void OnUpdateStarted(int percent);
  void OnBarPosition(int percent);
  // Every ending the engine tells, those of no update included.
  void OnOutcome(UpdateEnding ending);
  void OnDialogEnding();

  // What a screen reader is told at `ending`, in English, the catalog's message id: the first
  // words of the log's own line; null when no update was under way. Said in the program's
  // language.
  static const char* Announcement(UpdateEnding ending);

 private:
  FeedbackOutput& output_;
  bool updating_ = false;
  TaskbarState shown_ = TaskbarState::kNone;

  void Show(TaskbarState state);
};

}  // namespace quellmark
