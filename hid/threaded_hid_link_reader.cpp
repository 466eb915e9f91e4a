// The reader thread of ThreadedHidLink and the UI-thread end of what it posts.
#include <algorithm>
#include <array>
#include <chrono>

#include "base/trace.h"
#include "hid/threaded_hid_link.h"

namespace quellmark {

void ThreadedHidLink::ReaderLoop() {
  std::array<std::uint8_t, kReportSize> buffer{};
  // Failed reads in a row on the current target. One failure is often a passing fault (a USB
  // hiccup); nothing else would wake the reader during an exchange, since scans are held off
  // then, so it tries again by itself, a bounded number of times.
  int failures = 0;
  // After a read that ended without a report, the reader waits for something to change (a new
  // target, a wake, the stop) instead of asking the same handle again at once: a handle that
  // keeps failing, or keeps delivering nothing, would otherwise spin.
  bool settled = false;
  std::uint64_t settledGeneration = 0;
  std::uint64_t settledWake = 0;
  const auto hasWork = [&] {
    return readTarget_ != nullptr &&
           !(settled && settledGeneration == readGeneration_ && settledWake == wakeCount_);
  };

  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    readerWake_.wait(lock, [&] { return stopping_ || hasWork(); });
    if (stopping_) {
      return;
    }
    std::shared_ptr<HidHandle> handle = readTarget_;
    const std::uint64_t generation = readGeneration_;
    const std::size_t length = std::min<std::size_t>(readLength_, buffer.size());
    const std::string path = readPath_;
    readerBusy_ = handle;
    lock.unlock();

    buffer.fill(0);
    HidReadResult result = handle->Read(std::span<std::uint8_t>(buffer.data(), length));
    handle.reset();  // the last owner closes it here, outside the lock

    lock.lock();
    readerBusy_.reset();
    settled = result.status != HidReadStatus::kReport || result.count == 0;
    settledGeneration = generation;
    settledWake = wakeCount_;
    failures = result.status == HidReadStatus::kFailed ? failures + 1 : 0;
    if (result.status == HidReadStatus::kFailed) {
      ui_.Post(alive_.Guard(
          [this, generation, code = result.error] { DeliverReadFailure(generation, code); }));
    }
    if (result.status == HidReadStatus::kFailed && failures <= kReadRetries) {
      {
        const TraceUnitScope unit(traceName_);
        Trace("read on %s failed (%d in a row); trying again", path.c_str(), failures);
      }
      // The back-off ends early for the stop or a new target, never for a mere wake.
      readerWake_.wait_for(lock, kReadRetryBackOff * (1 << (failures - 1)),
                           [&] { return stopping_ || readGeneration_ != generation; });
      settled = false;
      if (readGeneration_ != generation) {
        failures = 0;
      }
      continue;
    }
    if (result.status == HidReadStatus::kFailed) {
      failures = 0;
      result.status = HidReadStatus::kGone;  // a handle that keeps failing is no use any more
      const TraceUnitScope unit(traceName_);
      Trace("reads on %s keep failing; taken as gone", path.c_str());
    } else if (result.status == HidReadStatus::kGone) {
      const TraceUnitScope unit(traceName_);
      Trace("read on %s: the device has gone", path.c_str());
    }
    if (result.status == HidReadStatus::kReport && result.count > 0) {
      IspReport report{};
      std::copy_n(buffer.begin(), std::min<std::size_t>(result.count, buffer.size()),
                  report.begin());
      const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(result.count, length));
      ui_.Post(alive_.Guard([this, generation, report, count, transit = std::move(result.transit)] {
        DeliverReport(generation, report, count);
      }));
    } else if (result.status == HidReadStatus::kGone) {
      // The device went away under the read. The platform's removal notice normally says so
      // too; this one makes sure the update learns of it even if that notice never comes (a
      // second one for the same path changes nothing).
      ui_.Post(alive_.Guard([this, path] {
        OnDeviceChange({DeviceChangeKind::kRemoval, true, path});
      }));
    }
  }
}

void ThreadedHidLink::DeliverReport(std::uint64_t generation, const IspReport& report,
                                    std::uint16_t count) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (generation != readGeneration_) {
      return;  // read on a handle that has since been closed or replaced
    }
  }
  if (state_.deviceFound && events_ != nullptr) {
    events_->OnIspReport(report, count);
  }
}

void ThreadedHidLink::DeliverReadFailure(std::uint64_t generation, std::uint32_t code) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (generation != readGeneration_) {
      return;
    }
  }
  if (state_.deviceFound && events_ != nullptr) {
    events_->OnReadFailed(code);
  }
}

}  // namespace quellmark
