#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/alive_guard.h"
#include "base/task_runner.h"
#include "base/thread_affinity.h"
#include "hid/device_change.h"
#include "hid/hid_backend.h"
#include "hid/hid_discovery.h"
#include "hid/hid_link.h"

namespace quellmark {

// The adapter's link over any HID backend: the discovery walk, the writer with its
// write-completion thread, the reader thread, and the removal handling. The same code runs over
// SetupAPI, hidraw and the simulated bus.
//
// Threads: every public call is made on the UI thread (the thread of `ui`). The reader reads
// one report at a time and posts a copy of each to `ui`, where it reaches the events'
// OnIspReport in arrival order; a report read on a handle that has since been closed or
// replaced reaches nobody. The write-completion thread collects pending writes and starts the
// ones queued behind them, so no write ever overwrites the buffer of one in flight. Neither
// thread ever waits on the UI thread, so StopLinkThreads cannot deadlock.
//
// Lifetime: `backend` and `ui` outlive the link; destroying it stops its threads. Tasks
// it has posted and that run after its destruction do nothing.
class ThreadedHidLink : public HidLink {
 public:
  // A read that fails is tried again this many times, after a back-off that starts at
  // kReadRetryBackOff and doubles; once they have all failed, the device counts as removed.
  static constexpr int kReadRetries = 4;
  static constexpr std::chrono::milliseconds kReadRetryBackOff{20};

  ThreadedHidLink(HidBackend& backend, TaskRunner& ui);
  ThreadedHidLink(const ThreadedHidLink&) = delete;
  ThreadedHidLink& operator=(const ThreadedHidLink&) = delete;
  ~ThreadedHidLink() override;

  // How StartLinkThreads starts each thread; std::thread's constructor unless replaced. One
  // that throws std::system_error is a system that could not start it.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;
  void SetThreadStarter(ThreadStarter starter) { startThread_ = std::move(starter); }

  // HidLink
  void SetEvents(HidLinkEvents* events) override { events_ = events; }
  HidLinkState& State() override { return state_; }
  bool OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                     std::uint16_t versionNumber) override;
  void WakeReader() override;
  void SendReport(const IspReport& report) override;
  void CloseHidDevice() override;
  void HoldUnit() override { discovery_.HoldUnit(); }
  void ReleaseUnit() override { discovery_.ReleaseUnit(); }
  void PinUnit(const std::string& name) override;
  std::vector<HidUnitListing> ListUnits(std::uint16_t vendorId, std::uint16_t productId,
                                        std::uint16_t versionNumber) override {
    return discovery_.ListUnits(vendorId, productId, versionNumber);
  }
  void StartLinkThreads() override;
  void StopLinkThreads() override;

  // One device-change notification from the platform, on the UI thread. True when it named
  // the selected adapter's interface being removed. A link pinned to a unit whose identity the
  // system told passes over the arrivals of other units (ArrivalOfAnotherUnit).
  bool OnDeviceChange(const DeviceChange& change);

 private:
  struct QueuedWrite {
    std::shared_ptr<HidHandle> handle;
    IspReport bytes;
    std::uint16_t length;
  };

  void ReaderLoop();
  void WriteCompletionLoop();
  void RetireHandles(const std::shared_ptr<HidHandle>& read,
                     const std::shared_ptr<HidHandle>& write);
  void TellSendError(std::uint32_t code);
  void PostSendError(std::uint32_t code);
  void DeliverReport(std::uint64_t generation, const IspReport& report, std::uint16_t count);
  void DeliverReadFailure(std::uint64_t generation, std::uint32_t code);

  HidBackend& backend_;
  TaskRunner& ui_;
  HidLinkEvents* events_ = nullptr;
  // The public calls assert, in debug builds, that they run on the UI thread.
  [[no_unique_address]] ThreadAffinity uiThread_;
  HidLinkState state_;
  HidDiscovery discovery_{backend_, state_};
  // The unit the console program chose for this link (PinUnit), empty for none, and its identity
  // as the system told it then, if it did. The dialog never chooses: it takes whichever adapter
  // comes, and must hear every arrival.
  std::string pinned_;
  HidUnitIdentity pinnedUnit_;
  // Revoked by the destructor: a report or notice still on its way then reaches nobody.
  AliveGuard alive_;

  // Shared with the two threads; written by the UI thread, read by them.
  std::mutex mutex_;
  std::string traceName_;  // pinned_, for the threads' trace lines; behind mutex_
  std::condition_variable readerWake_;
  std::condition_variable writerWake_;
  bool stopping_ = false;
  // What the reader reads: the handle of the current opening while deviceFound, woken.
  std::shared_ptr<HidHandle> readTarget_;
  std::uint16_t readLength_ = 0;
  std::string readPath_;
  std::uint64_t readGeneration_ = 0;  // changes with every new read target (or none)
  std::uint64_t wakeCount_ = 0;
  std::shared_ptr<HidHandle> readerBusy_;  // the handle of the read in progress
  // The handle of the write being started or in flight; pendingWrite_ once the completion
  // thread is to collect it.
  std::shared_ptr<HidHandle> writeInFlight_;
  bool pendingWrite_ = false;
  std::deque<QueuedWrite> writeQueue_;

  ThreadStarter startThread_ = [](std::function<void()> body) {
    return std::thread(std::move(body));
  };
  std::thread reader_;
  std::thread writeCompletion_;
};

}  // namespace quellmark
