#include "hid/threaded_hid_link.h"

#include "base/trace.h"

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace quellmark {

ThreadedHidLink::ThreadedHidLink(HidBackend& backend, TaskRunner& ui)
    : backend_(backend), ui_(ui) {}

ThreadedHidLink::~ThreadedHidLink() {
  alive_.Revoke();
  // This class's own, by name: a derived link is already gone by now.
  ThreadedHidLink::StopLinkThreads();
  ThreadedHidLink::CloseHidDevice();
}

bool ThreadedHidLink::OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                                    std::uint16_t versionNumber) {
  uiThread_.Check();
  const std::shared_ptr<HidHandle> read = discovery_.readHandle();
  const std::shared_ptr<HidHandle> write = discovery_.writeHandle();
  const bool found = discovery_.OpenHidDevice(vendorId, productId, versionNumber);
  if (discovery_.readHandle() != read || discovery_.writeHandle() != write) {
    // A new opening replaced the earlier one: its read must end before the reader can start
    // one on the new handle, and what is queued for it must not reach the new one.
    RetireHandles(read, write);
  }
  return found;
}

void ThreadedHidLink::CloseHidDevice() {
  const std::shared_ptr<HidHandle> read = discovery_.readHandle();
  const std::shared_ptr<HidHandle> write = discovery_.writeHandle();
  discovery_.CloseHidDevice();
  RetireHandles(read, write);
}

void ThreadedHidLink::RetireHandles(const std::shared_ptr<HidHandle>& read,
                                    const std::shared_ptr<HidHandle>& write) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (read != nullptr && readTarget_ == read) {
      readTarget_.reset();
      ++readGeneration_;
    }
    std::erase_if(writeQueue_, [&](const QueuedWrite& w) { return w.handle == write; });
  }
  // Outside the lock: a backend may take its own locks in CancelIo.
  if (read != nullptr) {
    read->CancelIo();
  }
  if (write != nullptr) {
    write->CancelIo();
  }
  readerWake_.notify_all();
}

void ThreadedHidLink::WakeReader() {
  uiThread_.Check();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::shared_ptr<HidHandle>& handle = discovery_.readHandle();
    if (state_.deviceFound && state_.readOpen && handle != nullptr) {
      if (readTarget_ != handle) {
        handle->ReaderAttends();
        readTarget_ = handle;
        readLength_ = state_.inputReportLength;
        readPath_ = state_.devicePath;
        ++readGeneration_;
      }
    } else if (readTarget_ != nullptr) {
      readTarget_.reset();
      ++readGeneration_;
    }
    ++wakeCount_;
  }
  readerWake_.notify_all();
}

bool ThreadedHidLink::OnDeviceChange(const DeviceChange& change) {
  uiThread_.Check();
  const TraceUnitScope named(pinned_);
  if (events_ == nullptr) {
    return false;
  }
  // Every arrival re-arms the scan's 8 s wait: with several units restarting at once, each
  // one's return would put off every other unit's next look. The unit is known from the choice,
  // else from the walk that selected it; one selected under an earlier pin is not the one chosen
  // now.
  const HidUnitIdentity& unit = pinnedUnit_.Known() ? pinnedUnit_ : state_.unitIdentity;
  const bool bound = !pinned_.empty() && unit.Known() && UnitName(unit) == pinned_;
  if (bound && change.kind == DeviceChangeKind::kArrival && change.isInterface &&
      ArrivalOfAnotherUnit(unit, backend_.UnitIdentity(change.interfacePath))) {
    return false;
  }
  return quellmark::OnDeviceChange(change, *this, *events_);
}

void ThreadedHidLink::PinUnit(const std::string& name) {
  uiThread_.Check();
  discovery_.PinUnit(name);
  pinned_ = name;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    traceName_ = name;
  }
  pinnedUnit_ = {};
  if (name.empty()) {
    return;
  }
  // Known before any walk selects the unit: the units of a run all take their first look at
  // the same moment, and the first of them to restart must not put off the others' look.
  if (const std::optional<std::vector<std::string>> paths = backend_.EnumerateInterfaces()) {
    for (const std::string& path : *paths) {
      HidUnitIdentity identity = backend_.UnitIdentity(path);
      if (identity.Known() && UnitName(identity) == name) {
        pinnedUnit_ = std::move(identity);
        return;
      }
    }
  }
}

void ThreadedHidLink::StartLinkThreads() {
  uiThread_.Check();
  if (state_.threadsStarted || reader_.joinable()) {
    return;  // started once for the link's life, as the dialog does
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  // A thread the system cannot start must not end the program: threadsStarted stays clear,
  // which the scan tells as "device Error!", and the thread that did start is stopped again.
  try {
    reader_ = startThread_([this] { ReaderLoop(); });
    writeCompletion_ = startThread_([this] { WriteCompletionLoop(); });
  } catch (const std::system_error&) {
    StopLinkThreads();
    return;
  }
  state_.threadsStarted = true;
}

void ThreadedHidLink::StopLinkThreads() {
  std::shared_ptr<HidHandle> reading;
  std::shared_ptr<HidHandle> writing;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    reading = readerBusy_;
    writing = writeInFlight_;
    writeQueue_.clear();
  }
  // A read or write blocked in the system ends only when it is cancelled; neither thread
  // posts anything it would have to wait for, so joining cannot depend on this thread.
  if (reading != nullptr) {
    reading->CancelIo();
  }
  if (writing != nullptr) {
    writing->CancelIo();
  }
  readerWake_.notify_all();
  writerWake_.notify_all();
  if (writeCompletion_.joinable()) {
    writeCompletion_.join();
  }
  if (reader_.joinable()) {
    reader_.join();
  }
  state_.threadsStarted = false;
}

}  // namespace quellmark
