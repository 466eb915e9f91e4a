// SendReport and the write-completion thread of ThreadedHidLink.
#include <algorithm>

#include "base/trace.h"
#include "hid/threaded_hid_link.h"

namespace quellmark {

void ThreadedHidLink::SendReport(const IspReport& report) {
  uiThread_.Check();
  const IspReport& out = report;
  const std::shared_ptr<HidHandle> handle = discovery_.writeHandle();
  if (handle == nullptr) {
    TellSendError(backend_.InvalidHandleError());
    return;
  }
  const auto length =
      static_cast<std::uint16_t>(std::min<std::size_t>(state_.outputReportLength, out.size()));
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (writeInFlight_ != nullptr || !writeQueue_.empty()) {
      // The handle's buffer belongs to the write in flight until it completes.
      writeQueue_.push_back({handle, out, length});
      return;
    }
    writeInFlight_ = handle;
  }
  const HidWriteStart start = handle->StartWrite(std::span<const std::uint8_t>(out.data(), length));
  HidWriteStart result = start;
  if (start.status == HidWriteStatus::kPending && !state_.threadsStarted) {
    result = handle->FinishWrite();  // nobody else would collect it
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (start.status == HidWriteStatus::kPending && state_.threadsStarted) {
      pendingWrite_ = true;
    } else {
      writeInFlight_.reset();
    }
  }
  writerWake_.notify_all();
  if (result.status == HidWriteStatus::kFailed) {
    TellSendError(result.error);
  }
}

void ThreadedHidLink::WriteCompletionLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    writerWake_.wait(lock, [this] { return stopping_ || pendingWrite_; });
    if (pendingWrite_) {
      const std::shared_ptr<HidHandle> handle = writeInFlight_;
      lock.unlock();
      // A write the system takes and then fails is reported as one it refused at once: on
      // Windows nearly every write to the adapter is taken first, and a failure dropped here
      // would leave the log silent until the adapter is declared not responding.
      const HidWriteStart finished = handle->FinishWrite();
      lock.lock();
      pendingWrite_ = false;
      writeInFlight_.reset();
      if (finished.status == HidWriteStatus::kFailed) {
        PostSendError(finished.error);
      }
    }
    if (stopping_) {
      return;
    }
    while (!writeQueue_.empty()) {
      const QueuedWrite next = std::move(writeQueue_.front());
      writeQueue_.pop_front();
      writeInFlight_ = next.handle;
      lock.unlock();
      const HidWriteStart start =
          next.handle->StartWrite(std::span<const std::uint8_t>(next.bytes.data(), next.length));
      lock.lock();
      if (start.status == HidWriteStatus::kPending) {
        pendingWrite_ = true;
        break;
      }
      writeInFlight_.reset();
      if (start.status == HidWriteStatus::kFailed) {
        PostSendError(start.error);
      }
    }
  }
}

void ThreadedHidLink::TellSendError(std::uint32_t code) {
  const TraceUnitScope unit(pinned_);
  Trace("report not sent: system error code %u (0x%x)", code, code);
  if (events_ != nullptr) {
    events_->OnSendError(code);
  }
}

void ThreadedHidLink::PostSendError(std::uint32_t code) {
  ui_.Post(alive_.Guard([this, code] { TellSendError(code); }));
}

}  // namespace quellmark
