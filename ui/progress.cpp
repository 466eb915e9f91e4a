#include "ui/progress.h"

#include <new>
#include <utility>

#include "base/spare_blocks.h"

namespace quellmark {

using RecordBlocks = SpareBlocks<sizeof(ProgressRecord)>;

void* ProgressRecord::operator new(std::size_t size) {
  return size == sizeof(ProgressRecord) ? RecordBlocks::Take() : ::operator new(size);
}

void ProgressRecord::operator delete(void* memory, std::size_t size) noexcept {
  if (size == sizeof(ProgressRecord)) {
    RecordBlocks::Give(memory);
    return;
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
  // it, so the record goes with the task whether the task runs or is dropped unrun. Holder and
  // task are made once per slice, so both take kept blocks rather than the heap.
  using Holder = std::unique_ptr<ProgressRecord>;
  auto holder = std::allocate_shared<Holder>(SpareBlockAllocator<Holder>{}, std::move(record));
  runner_.Post(OnSpareBlocks{delivering_.Guard(
      [&display = display_, holder] { display.OnProgressRecord(std::move(*holder)); })});
}

}  // namespace quellmark
