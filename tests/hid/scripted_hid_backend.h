#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace quellmark::test {

// What the test sees of one read or write handle, and what it scripts; it outlives the handle.
// Every member is guarded by `mutex`.
struct HandleProbe {
  std::mutex mutex;
  std::condition_variable changed;
  // Read side.
  std::deque<std::vector<std::uint8_t>> reports;  // what the next reads return
  std::optional<HidReadStatus> failure;           // returned by reads while set
  int failuresLeft = 0;                           // reads that fail (kFailed) before the rest
  bool reportOnCancel = false;                    // a report completes together with the cancel
  int readsStarted = 0;
  bool reading = false;
  // Write side.
  std::deque<HidWriteStart> writeResults;  // default: kDone
  std::vector<std::vector<std::uint8_t>> written;
  bool writePending = false;
  bool releaseWrite = false;       // lets a pending write complete
  std::uint32_t releaseError = 0;  // with releaseWrite: the write ends failed with this code
  // Both.
  bool cancelled = false;
  bool destroyed = false;
  bool destroyedWithTransferPending = false;

  template <class Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), pred);
  }
  template <class F>
  void Change(F f) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      f();
    }
    changed.notify_all();
  }
};

class ScriptedHandle final : public HidHandle {
 public:
  explicit ScriptedHandle(std::shared_ptr<HandleProbe> probe) : p_(std::move(probe)) {}
  ~ScriptedHandle() override {
    p_->Change([this] {
      p_->destroyed = true;
      p_->destroyedWithTransferPending = p_->reading || p_->writePending;
    });
  }

  HidReadResult Read(std::span<std::uint8_t> buffer) override {
    HandleProbe& p = *p_;
    std::unique_lock<std::mutex> lock(p.mutex);
    ++p.readsStarted;
    p.reading = true;
    p.changed.notify_all();
    p.changed.wait(lock, [&p] {
      return (!p.reports.empty() && !p.reportOnCancel) || p.failure || p.failuresLeft > 0 ||
             p.cancelled;
    });
    p.reading = false;
    p.changed.notify_all();
    if (p.cancelled && p.reportOnCancel && !p.reports.empty()) {
      p.reportOnCancel = false;
    } else if (p.cancelled) {
      return {HidReadStatus::kCancelled, 0, nullptr};
    } else if (p.failuresLeft > 0) {
      --p.failuresLeft;
      return {HidReadStatus::kFailed, 0, nullptr};
    } else if (p.failure) {
      return {*p.failure, 0, nullptr};
    }
    const std::vector<std::uint8_t> report = std::move(p.reports.front());
    p.reports.pop_front();
    const std::size_t count = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), count, buffer.begin());
    return {HidReadStatus::kReport, static_cast<std::uint16_t>(count), nullptr};
  }

  HidWriteStart StartWrite(std::span<const std::uint8_t> report) override {
    HidWriteStart start{HidWriteStatus::kDone, 0};
    p_->Change([&] {
      if (!p_->writeResults.empty()) {
        start = p_->writeResults.front();
        p_->writeResults.pop_front();
      }
      if (start.status != HidWriteStatus::kFailed) {
        p_->written.emplace_back(report.begin(), report.end());
      }
      p_->writePending = start.status == HidWriteStatus::kPending;
      p_->releaseWrite = false;
    });
    return start;
  }

  HidWriteStart FinishWrite() override {
    HandleProbe& p = *p_;
    std::unique_lock<std::mutex> lock(p.mutex);
    p.changed.wait(lock, [&p] { return !p.writePending || p.releaseWrite || p.cancelled; });
    const bool failed = p.writePending && p.releaseWrite && !p.cancelled && p.releaseError != 0;
    p.writePending = false;
    p.changed.notify_all();
    return failed ? HidWriteStart{HidWriteStatus::kFailed, p.releaseError}
                  : HidWriteStart{HidWriteStatus::kDone, 0};
  }

  void CancelIo() override {
    p_->Change([this] { p_->cancelled = true; });
  }

 private:
  std::shared_ptr<HandleProbe> p_;
};

// One adapter interface whose read and write handles are scripted through probes; every open
// makes fresh probes, the last ones kept here.
class ScriptedHidBackend final : public HidBackend {
 public:
  std::string path = "/dev/hidraw0";
  bool present = true;
  HidCapabilities caps{0xFF00, 0x0002, 64, 64};
  std::shared_ptr<HandleProbe> readProbe;
  std::shared_ptr<HandleProbe> writeProbe;
  // Scripts applied to each new write probe (a fresh probe starts with these results).
  std::deque<HidWriteStart> writeResults;

  std::optional<std::vector<std::string>> EnumerateInterfaces() override {
    return present ? std::vector<std::string>{path} : std::vector<std::string>{};
  }
  std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& p) override {
    if (!present || p != path) {
      return nullptr;
    }
    return std::make_unique<Query>(caps);
  }
  std::unique_ptr<HidHandle> OpenForRead(const std::string& /*path*/) override {
    readProbe = std::make_shared<HandleProbe>();
    return std::make_unique<ScriptedHandle>(readProbe);
  }
  std::unique_ptr<HidHandle> OpenForWrite(const std::string& /*path*/) override {
    writeProbe = std::make_shared<HandleProbe>();
    writeProbe->writeResults = writeResults;
    return std::make_unique<ScriptedHandle>(writeProbe);
  }
  std::uint32_t InvalidHandleError() const override { return 6; }

 private:
  class Query final : public HidQueryHandle {
   public:
    explicit Query(HidCapabilities caps) : caps_(caps) {}
    std::optional<HidAttributes> Attributes() override {
      return HidAttributes{0x10C4, 0xF402, 0x0100};
    }
    std::optional<HidCapabilities> Capabilities() override { return caps_; }

   private:
    HidCapabilities caps_;
  };
};

}  // namespace quellmark::test
