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
  if (mirror_ != nullptr) {
    mirror_->SetMirrorText(mirrorText);
    mirror_->InvalidateDialog();
  }
}

void ProgressPoster::ClearMainWindow() {
  mainWindow.store(false, std::memory_order_release);
  delivering_.Revoke();
}

void ProgressPoster::PostProgress(std::string text, std::uint16_t percent) {
  if (!mainWindow.load(std::memory_order_acquire)) {
    return;
  }
  PostRecord(std::make_unique<ProgressRecord>(std::move(text), percent));
}

void ProgressPoster::PostRecord(std::unique_ptr<ProgressRecord> record) {
  if (!mainWindow.load(std::memory_order_acquire)) {
    return;
  }
  // A task must be copyable and the record has one owner: the task holds the one holder of
  // it, so the record goes with the task whether the task runs or is dropped unrun.
  auto holder = std::make_shared<std::unique_ptr<ProgressRecord>>(std::move(record));
  runner_.Post(delivering_.Guard(
      [&display = display_, holder] { display.OnProgressRecord(std::move(*holder)); }));
}

}  // namespace quellmark
