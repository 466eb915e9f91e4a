#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/alive_guard.h"
#include "base/task_runner.h"

namespace quellmark {

// One progress value on its way from the update to the UI thread. PostProgress allocates it;
// from then on it has exactly one owner, and OnProgressRecord releases it.
struct ProgressRecord {
  ProgressRecord(std::string recordText, std::uint16_t recordPercent)
      : text(std::move(recordText)), percent(recordPercent) {}
  ProgressRecord(const ProgressRecord&) = delete;
  ProgressRecord& operator=(const ProgressRecord&) = delete;
  // Virtual so that a record is always released through this type whatever made it; tests
  // count releases with a subclass.
  virtual ~ProgressRecord() = default;

  // An update makes one record per slice and the UI thread releases each soon after: released
  // records are kept (a few) for the next, so a transfer does not go to the heap per slice.
  // Any thread. A subclass of another size goes to the heap as usual.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;

  std::string text;       // a "%6d" count or "Wait..."
  std::uint16_t percent;  // 0..100 from the update; the bar clamps anything above
};

// What the progress display drives. UI thread only.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  virtual void SetBarPosition(int percent) = 0;  // the bar clamps into 0..100
};

// The dialog's hidden mirror of the first progress texts, told each time its text changes. Only
// a front end that has one adds it to the display. UI thread only.
class ProgressMirror {
 public:
  virtual ~ProgressMirror() = default;
  // Replaces the hidden mirror's text, puts an empty selection at its end and scrolls it there.
  virtual void SetMirrorText(const std::string& text) = 0;
  virtual void InvalidateDialog() = 0;  // the whole dialog, without erasing
};

// The dialog's receiving end of progress records. Lives on the UI thread; `view` outlives it.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(ProgressView& view) : view_(view) {}

  // From then on each change of mirrorText is told to `mirror`, which outlives the display.
  void AddMirror(ProgressMirror& mirror) { mirror_ = &mirror; }

  // UI thread. Releases the record before returning, on every path; null is ignored. The first
  // two records of the display's life only fill the mirror text; every later one, in this
  // update or any later one, only moves the bar.
  void OnProgressRecord(std::unique_ptr<ProgressRecord> record);

  // Readable by front ends and tests; only OnProgressRecord writes them.
  std::string mirrorText;
  std::uint16_t mirrorLineCount = 0;  // line breaks added to mirrorText; never reset

 private:
  ProgressView& view_;
  ProgressMirror* mirror_ = nullptr;
};

// The update's sending end: each record reaches the display as a task of the UI thread's task
// runner, in the order posted, behind everything posted before it.
//
// Thread: construct, SetMainWindow, ClearMainWindow and destroy on the UI thread; PostProgress
// and PostRecord from any thread. `runner` and `display` outlive the poster.
class ProgressPoster {
 public:
  ProgressPoster(TaskRunner& runner, ProgressDisplay& display)
      : runner_(runner), display_(display) {}
  ProgressPoster(const ProgressPoster&) = delete;
  ProgressPoster& operator=(const ProgressPoster&) = delete;

  // Once the display can receive and before any other thread posts.
  void SetMainWindow() { mainWindow.store(true, std::memory_order_release); }
  // The display is going: records still on their way are released unseen, later ones dropped.
  void ClearMainWindow();

  // While the main window is not set the text is dropped and no record is made: progress that
  // comes before the dialog is up has nowhere to show.
  void PostProgress(std::string text, std::uint16_t percent);
  // Takes `record`: it reaches OnProgressRecord on the UI thread, or is released unseen when it
  // can no longer get there (no main window, the runner gone first).
  void PostRecord(std::unique_ptr<ProgressRecord> record);

 private:
  TaskRunner& runner_;
  ProgressDisplay& display_;
  std::atomic<bool> mainWindow{false};
  AliveGuard delivering_;
};

}  // namespace quellmark
