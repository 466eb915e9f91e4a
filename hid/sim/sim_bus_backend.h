#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace quellmark {

class SimulatedAdapter;

// The simulated bus as the discovery walk sees it: one HID interface per attached adapter, in
// the order the adapters were carried, answering the same queries a real interface answers.
//
// Thread: the event loop's thread. Lifetime: the adapters outlive the backend's use of them.
class SimBusBackend final : public HidBackend {
 public:
  void Carry(SimulatedAdapter* adapter) { adapters_.push_back(adapter); }
  // The attached adapter whose interface has this path, or null.
  SimulatedAdapter* AttachedAt(const std::string& path) const;

  std::optional<std::vector<std::string>> EnumerateInterfaces() override;
  std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForRead(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForWrite(const std::string& path) override;
  std::uint32_t InvalidHandleError() const override { return 6; }

 private:
  std::vector<SimulatedAdapter*> adapters_;
};

}  // namespace quellmark
