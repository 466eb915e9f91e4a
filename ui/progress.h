#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/event_loop.h"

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
  // Replaces the hidden mirror's text, puts an empty selection at its end and scrolls it there.
  virtual void SetMirrorText(const std::string& text) = 0;
  virtual void InvalidateDialog() = 0;  // the whole dialog, without erasing
};

// The dialog's receiving end of progress records. Lives on the UI thread; `view` outlives it.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(ProgressView& view) : view_(view) {}

  // UI thread. Releases the record before returning, on every path; null is ignored. The first
  // two records of the display's life only fill the mirror text; every later one, in this
  // update or any later one, only moves the bar.
  void OnProgressRecord(std::unique_ptr<ProgressRecord> record);

  // Readable by front ends and tests; only OnProgressRecord writes them.
  std::string mirrorText;
  std::uint16_t mirrorLineCount = 0;  // line breaks added to mirrorText; never reset

 private:
  ProgressView& view_;
};

// Carries posted records to the UI thread: the dialog's window, or an event loop.
class ProgressTarget {
 public:
  virtual ~ProgressTarget() = default;
  // Any thread. Takes the record; it reaches OnProgressRecord on the UI thread, or is released
  // unseen when it can no longer get there.
  virtual void Post(std::unique_ptr<ProgressRecord> record) = 0;
};

// The update's sending end.
class ProgressPoster {
 public:
  // UI thread, once the display can receive and before any other thread posts. `target`
  // outlives every later PostProgress.
  void SetMainWindow(ProgressTarget* target) {
    mainWindow.store(target, std::memory_order_release);
  }

  // Any thread. While no target is set the text is dropped and no record is made: progress that
  // comes before the dialog is up has nowhere to show.
  void PostProgress(std::string text, std::uint16_t percent);

 private:
  std::atomic<ProgressTarget*> mainWindow{nullptr};
};

// Delivers records to a display as tasks of an event loop, the UI thread of the Linux program
// and of tests. `loop` and `display` outlive this target, and the target outlives every task
// the loop runs. Records still queued when the target is destroyed are released with it.
class EventLoopProgressTarget final : public ProgressTarget {
 public:
  EventLoopProgressTarget(EventLoop& loop, ProgressDisplay& display)
      : loop_(loop), display_(display) {}
  void Post(std::unique_ptr<ProgressRecord> record) override;

 private:
  void Deliver();

  EventLoop& loop_;
  ProgressDisplay& display_;
  std::mutex mutex_;  // Post may come from any thread
  std::deque<std::unique_ptr<ProgressRecord>> pending_;
};

}  // namespace quellmark
