/*
 * Carries reports between simulated adapters and the handles opened on them, by way of one
 * Endpoint per handle. Input goes from DeliverInput() into the queue of each matching read handle,
 * where a blocked Read() wakes to take it. Output goes from StartWrite() to the adapter, directly
 * on the UI thread and otherwise as a posted task. The bus keeps only weak references to
 * endpoints, and an endpoint's mutex guards the state a reader thread shares with the UI thread.
 */
#include "sim/bus/sim_bus_backend.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "sim/simulated_adapter.h"

namespace quellmark {

// The constant members can be read without the lock; queue, cancelled, gone and attended need the
// mutex. A change that could end a wait is followed by a notify on `arrived`. Neither cancelled
// nor gone is ever cleared, so a handle that has ended stays ended and a new one must be opened.
struct SimBusBackend::Endpoint {
  Endpoint(SimulatedAdapter* a, std::string p, bool r) : adapter(a), path(std::move(p)), reads(r) {}

  SimulatedAdapter* const adapter;  // touched on the UI thread only
  const std::string path;
  const bool reads;  // input reports queue only where somebody reads
  std::mutex mutex;
  std::condition_variable arrived;
  struct Queued {
    IspReport bytes;
    std::uint16_t count = kReportSize;
    bool fails = false;  // a read that fails instead
    // What ExpectPost() gave for this report, or null when the handle was unattended. Read()
    // passes it on with the bytes.
    std::shared_ptr<void> transit;
  };
  std::deque<Queued> queue;
  bool cancelled = false;
  bool gone = false;
  // The link's reader reads here until the handle is cancelled. Only then is a report's way to
  // the UI thread announced: one that waits in a handle nobody reads (opened, never woken)
  // must not hold a virtual clock still for ever.
  bool attended = false;
};

namespace {

class SimQueryHandle final : public HidQueryHandle {
 public:
  explicit SimQueryHandle(const SimulatedAdapter& adapter) : adapter_(adapter) {}
  std::optional<HidAttributes> Attributes() override {
    return HidAttributes{adapter_.vendorId(), adapter_.productId(), adapter_.versionNumber()};
  }
  std::optional<HidCapabilities> Capabilities() override {
    return HidCapabilities{adapter_.usagePage(), adapter_.usage(), adapter_.inputReportLength(),
                           adapter_.outputReportLength()};
  }

 private:
  const SimulatedAdapter& adapter_;
};

class SimHandle final : public HidHandle {
 public:
  SimHandle(TaskRunner& ui, std::thread::id uiThread,
            std::shared_ptr<SimBusBackend::Endpoint> endpoint)
      : ui_(ui), uiThread_(uiThread), endpoint_(std::move(endpoint)) {}

  HidReadResult Read(std::span<std::uint8_t> buffer) override {
    SimBusBackend::Endpoint& e = *endpoint_;
    std::unique_lock<std::mutex> lock(e.mutex);
    e.arrived.wait(lock, [&e] { return !e.queue.empty() || e.cancelled || e.gone; });
    // The queue comes before the flags, so reports that arrived before the adapter left are still
    // read. With two queued when Detach() comes, two reads return reports and the third returns
    // kGone. After CancelIo() the queue is empty and stays so.
    if (!e.queue.empty()) {
      SimBusBackend::Endpoint::Queued next = std::move(e.queue.front());
      e.queue.pop_front();
      if (next.fails) {
        return {HidReadStatus::kFailed, 0, nullptr, SimBusBackend::kErrorGenFailure};
      }
      // A short report copies only its own bytes: with a 64-byte buffer and a count of 10, ten
      // bytes are written and the rest of the buffer keeps what it held.
      const std::size_t count = std::min<std::size_t>(buffer.size(), next.count);
      std::copy_n(next.bytes.begin(), count, buffer.begin());
      return {HidReadStatus::kReport, static_cast<std::uint16_t>(count), std::move(next.transit)};
    }
    // An adapter that has left outranks a cancel when both have happened, as it does in
    // StartWrite().
    return {e.gone ? HidReadStatus::kGone : HidReadStatus::kCancelled, 0, nullptr};
  }

  HidWriteStart StartWrite(std::span<const std::uint8_t> report) override {
    {
      const std::lock_guard<std::mutex> lock(endpoint_->mutex);
      if (endpoint_->gone) {
        return {HidWriteStatus::kFailed, SimBusBackend::kErrorDeviceNotConnected};
      }
      if (endpoint_->cancelled) {
        return {HidWriteStatus::kFailed, SimBusBackend::kErrorOperationAborted};
      }
    }
    // A report shorter than 64 bytes is padded with zeros, and anything past 64 is dropped.
    IspReport bytes{};
    std::copy_n(report.begin(), std::min(report.size(), bytes.size()), bytes.begin());
    // The adapter's write fault needs the adapter, which lives on the UI thread; the simulated
    // bus completes every write at once, so the link never starts one from another thread.
    if (std::this_thread::get_id() == uiThread_) {
      SimulatedAdapter* const adapter = endpoint_->adapter;
      // An adapter that rejoins gets a new path, so a handle opened under the old one no longer
      // matches it.
      if (adapter->attached() && adapter->interfacePath() == endpoint_->path &&
          adapter->FailsWrite(bytes)) {
        return {HidWriteStatus::kFailed, SimBusBackend::kErrorGenFailure};
      }
    }
    // The adapter lives on the UI thread. A write started there reaches it at once, as a real
    // write is on the wire before the window's next message; one started by the
    // write-completion thread is posted there, behind every write started before it.
    auto deliver = [endpoint = endpoint_, bytes] {
      SimulatedAdapter* const adapter = endpoint->adapter;
      // Checked again here because a posted write may run after the adapter has left or rejoined.
      // It is then dropped, although StartWrite() has already answered kDone.
      if (adapter->attached() && adapter->interfacePath() == endpoint->path) {
        adapter->OnOutputReport(bytes);
      }
    };
    if (std::this_thread::get_id() == uiThread_) {
      deliver();
    } else {
      ui_.Post(std::move(deliver));
    }
    return {HidWriteStatus::kDone, 0};
  }

  // StartWrite() never leaves a write pending, so there is nothing to wait for.
  HidWriteStart FinishWrite() override { return {HidWriteStatus::kDone, 0}; }

  void ReaderAttends() override {
    const std::lock_guard<std::mutex> lock(endpoint_->mutex);
    endpoint_->attended = true;
  }

  void CancelIo() override {
    {
      const std::lock_guard<std::mutex> lock(endpoint_->mutex);
      // Flag and queue change under one lock, so QueueForReaders() either adds before the clear or
      // sees the flag and adds nothing.
      endpoint_->cancelled = true;
      endpoint_->queue.clear();  // nothing read from here any more can reach anybody
    }
    endpoint_->arrived.notify_all();
  }

 private:
  TaskRunner& ui_;
  const std::thread::id uiThread_;
  std::shared_ptr<SimBusBackend::Endpoint> endpoint_;
};

}  // namespace

SimBusBackend::SimBusBackend(TaskRunner& ui) : ui_(ui), uiThread_(std::this_thread::get_id()) {}

SimBusBackend::~SimBusBackend() = default;

// Asks each adapter for its present state and path, so a path from before a rejoin finds nothing.
SimulatedAdapter* SimBusBackend::AttachedAt(const std::string& path) const {
  for (SimulatedAdapter* adapter : adapters_) {
    if (adapter->attached() && adapter->interfacePath() == path) {
      return adapter;
    }
  }
  return nullptr;
}

void SimBusBackend::QueueForReaders(const SimulatedAdapter& adapter,
                                    const std::function<void(Endpoint&)>& queue) {
  // A destroyed handle doesn't take itself off the list; its expired entry is swept out here, at
  // the next delivery.
  std::erase_if(endpoints_, [](const std::weak_ptr<Endpoint>& e) { return e.expired(); });
  for (const std::weak_ptr<Endpoint>& weak : endpoints_) {
    const std::shared_ptr<Endpoint> e = weak.lock();
    if (e == nullptr || !e->reads || e->adapter != &adapter || e->path != adapter.interfacePath()) {
      continue;
    }
    {
      const std::lock_guard<std::mutex> lock(e->mutex);
      if (e->cancelled || e->gone) {
        continue;
      }
      // Runs with the endpoint's lock held, so the callback must not lock it again or wait for the
      // reader.
      queue(*e);
    }
    e->arrived.notify_all();
  }
}

void SimBusBackend::DeliverInput(const SimulatedAdapter& adapter, const IspReport& report,
                                 std::uint16_t count) {
  QueueForReaders(adapter, [&](Endpoint& e) {
    // Each handle gets its own copy of the report, and its own announcement if attended.
    e.queue.push_back({report, count, false, e.attended ? ui_.ExpectPost() : nullptr});
  });
}

// Failures queue behind reports still unread. After one unread report, a count of 2 gives a read
// with the report, two that fail with kErrorGenFailure, and then a read that blocks.
void SimBusBackend::FailReads(const SimulatedAdapter& adapter, std::uint32_t count) {
  QueueForReaders(adapter, [count](Endpoint& e) {
    for (std::uint32_t i = 0; i < count; ++i) {
      e.queue.push_back({IspReport{}, 0, true, nullptr});
    }
  });
}

// Marks write handles as well as read handles, whatever path they were opened under. Queues are
// left alone so that readers can drain them first.
void SimBusBackend::Detach(const SimulatedAdapter& adapter) {
  for (const std::weak_ptr<Endpoint>& weak : endpoints_) {
    const std::shared_ptr<Endpoint> e = weak.lock();
    if (e == nullptr || e->adapter != &adapter) {
      continue;
    }
    {
      const std::lock_guard<std::mutex> lock(e->mutex);
      e->gone = true;
    }
    e->arrived.notify_all();
  }
}

// Always returns a list, empty when no adapter is attached, never nullopt.
std::optional<std::vector<std::string>> SimBusBackend::EnumerateInterfaces() {
  std::vector<std::string> paths;
  for (const SimulatedAdapter* adapter : adapters_) {
    if (adapter->attached()) {
      paths.push_back(adapter->interfacePath());
    }
  }
  return paths;
}

// The query handle refers straight to the adapter and has no Endpoint, so the adapter must outlive
// it.
std::unique_ptr<HidQueryHandle> SimBusBackend::OpenForQuery(const std::string& path) {
  const SimulatedAdapter* adapter = AttachedAt(path);
  return adapter != nullptr ? std::make_unique<SimQueryHandle>(*adapter) : nullptr;
}

HidUnitIdentity SimBusBackend::UnitIdentity(const std::string& path) {
  const SimulatedAdapter* adapter = AttachedAt(path);
  return adapter != nullptr ? adapter->identity() : HidUnitIdentity{};
}

std::unique_ptr<HidHandle> SimBusBackend::Open(const std::string& path, bool reads) {
  SimulatedAdapter* const adapter = AttachedAt(path);
  if (adapter == nullptr) {
    return nullptr;
  }
  auto endpoint = std::make_shared<Endpoint>(adapter, path, reads);
  // Only a weak reference is kept here: the handle owns the endpoint, together with any posted
  // write still on its way.
  endpoints_.push_back(endpoint);
  return std::make_unique<SimHandle>(ui_, uiThread_, std::move(endpoint));
}

std::unique_ptr<HidHandle> SimBusBackend::OpenForRead(const std::string& path) {
  return Open(path, true);
}

std::unique_ptr<HidHandle> SimBusBackend::OpenForWrite(const std::string& path) {
  return Open(path, false);
}

}  // namespace quellmark
