#include "ui/progress.h"

#include <array>
#include <new>
#include <utility>

namespace quellmark {
namespace {

// Released records' memory, for ProgressRecord's own new and delete.
struct RecordPool {
  std::mutex mutex;
  std::array<void*, 16> free{};
  std::size_t count = 0;
};

RecordPool& Pool() {
  static RecordPool pool;
  return pool;
}

}  // namespace

void* ProgressRecord::operator new(std::size_t size) {
  if (size == sizeof(ProgressRecord)) {
    RecordPool& pool = Pool();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.count > 0) {
      return pool.free[--pool.count];
    }
  }
  return ::operator new(size);
}

void ProgressRecord::operator delete(void* memory, std::size_t size) noexcept {
  if (memory != nullptr && size == sizeof(ProgressRecord)) {
    RecordPool& pool = Pool();
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.count < pool.free.size()) {
      pool.free[pool.count++] = memory;
      return;
    }
  }
  ::operator delete(memory);
}

void ProgressDisplay::OnProgressRecord(std::unique_ptr<ProgressRecord> record) {
  if (!record) {
    return;
  }
  if (!mirrorText.empty()) {
    if (mirrorLineCount != 0) {
      view_.SetBarPosition(record->percent);
      return;
    }
    mirrorText += "\r\n";
    ++mirrorLineCount;
  }
  mirrorText += record->text;
  view_.SetMirrorText(mirrorText);
  view_.InvalidateDialog();
}

void ProgressPoster::PostProgress(std::string text, std::uint16_t percent) {
  ProgressTarget* const target = mainWindow.load(std::memory_order_acquire);
  if (target == nullptr) {
    return;
  }
  target->Post(std::make_unique<ProgressRecord>(std::move(text), percent));
}

void EventLoopProgressTarget::Post(std::unique_ptr<ProgressRecord> record) {
  // One loop task carries every record queued before it runs. The task holds no record, so it
  // needs no allocation of its own, and a record still queued when the target goes is released
  // with the queue.
  bool first = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    first = pending_.empty();
    pending_.push_back(std::move(record));
  }
  if (first) {
    loop_.Post([this] { Deliver(); });
  }
}

void EventLoopProgressTarget::Deliver() {
  for (;;) {
    std::unique_ptr<ProgressRecord> record;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (pending_.empty()) {
        return;
      }
      record = std::move(pending_.front());
      pending_.pop_front();
    }
    display_.OnProgressRecord(std::move(record));
  }
}

}  // namespace quellmark
