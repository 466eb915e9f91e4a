/*
 * Presents simulated adapters in the same process as HID interfaces, so that discovery and opening
 * run as they do on hardware. Enumeration and the opens consult each adapter's attached state at
 * the moment of the call, while the read and write handles carry no data.
 */
#include "hid/sim/sim_bus_backend.h"

#include "sim/simulated_adapter.h"

namespace quellmark {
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
  // Not owned: the adapter must outlive the handle. Answers are read from it at each call, even
  // after it has been detached.
  const SimulatedAdapter& adapter_;
};

// Nothing to hold open on an in-process bus; the handle's existence is what the link checks.
class SimHandle final : public HidHandle {
 public:
  // Ends at once instead of waiting for a report, and leaves the buffer untouched.
  HidReadResult Read(std::span<std::uint8_t> /*buffer*/) override {
    return {HidReadStatus::kCancelled, 0, nullptr};
  }
  HidWriteStart StartWrite(std::span<const std::uint8_t> /*report*/) override {
    return {HidWriteStatus::kDone, 0};
  }
  void FinishWrite() override {}
  void CancelIo() override {}
};

}  // namespace

// A detached adapter is skipped even if its path matches, so opening a path listed before the
// removal yields null.
SimulatedAdapter* SimBusBackend::AttachedAt(const std::string& path) const {
  for (SimulatedAdapter* adapter : adapters_) {
    if (adapter->attached() && adapter->interfacePath() == path) {
      return adapter;
    }
  }
  return nullptr;
}

std::optional<std::vector<std::string>> SimBusBackend::EnumerateInterfaces() {
  std::vector<std::string> paths;
  for (const SimulatedAdapter* adapter : adapters_) {
    if (adapter->attached()) {
      paths.push_back(adapter->interfacePath());
    }
  }
  // With nothing attached this is an empty list, not nullopt.
  return paths;
}

std::unique_ptr<HidQueryHandle> SimBusBackend::OpenForQuery(const std::string& path) {
  const SimulatedAdapter* adapter = AttachedAt(path);
  return adapter != nullptr ? std::make_unique<SimQueryHandle>(*adapter) : nullptr;
}

std::unique_ptr<HidHandle> SimBusBackend::OpenForRead(const std::string& path) {
  return AttachedAt(path) != nullptr ? std::make_unique<SimHandle>() : nullptr;
}

std::unique_ptr<HidHandle> SimBusBackend::OpenForWrite(const std::string& path) {
  return AttachedAt(path) != nullptr ? std::make_unique<SimHandle>() : nullptr;
}

}  // namespace quellmark
