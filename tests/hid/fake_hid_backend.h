#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_link_state.h"

namespace quellmark::test {

// One interface on the fake bus. The defaults describe the adapter of this release.
struct FakeInterface {
  std::string path;
  bool queryOpens = true;
  std::optional<HidAttributes> attributes = HidAttributes{0x10C4, 0xF402, 0x0100};
  std::optional<HidCapabilities> caps = HidCapabilities{0xFF00, 0x0002, 64, 64};
  bool readOpens = true;
  bool writeOpens = true;
  HidUnitIdentity identity;  // what the system says of its unit; empty: nothing
};

// A HID backend over a list of interfaces that records every open and close, in order, as
// "query <path>", "read <path>", "write <path>" and "close query|read|write <path>".
// Outlives every handle it returns.
class FakeHidBackend final : public HidBackend {
 public:
  std::vector<FakeInterface> interfaces;
  bool listAvailable = true;
  std::vector<std::string> calls;
  int openQueries = 0;
  int openHandles = 0;  // read and write
  // When set, a copy of the state is taken as each read open begins.
  const HidLinkState* watched = nullptr;
  std::optional<HidLinkState> stateAtReadOpen;

  std::optional<std::vector<std::string>> EnumerateInterfaces() override {
    if (!listAvailable) {
      return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const FakeInterface& i : interfaces) {
      paths.push_back(i.path);
    }
    return paths;
  }

  std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& path) override {
    calls.push_back("query " + path);
    const FakeInterface* i = Find(path);
    if (i == nullptr || !i->queryOpens) {
      return nullptr;
    }
    return std::make_unique<Query>(*this, *i);
  }

  std::unique_ptr<HidHandle> OpenForRead(const std::string& path) override {
    if (watched != nullptr) {
      stateAtReadOpen = *watched;
    }
    calls.push_back("read " + path);
    const FakeInterface* i = Find(path);
    return Open(path, "read", i != nullptr && i->readOpens);
  }

  std::uint32_t InvalidHandleError() const override { return 6; }

  HidUnitIdentity UnitIdentity(const std::string& path) override {
    const FakeInterface* i = Find(path);
    return i != nullptr ? i->identity : HidUnitIdentity{};
  }

  std::unique_ptr<HidHandle> OpenForWrite(const std::string& path) override {
    calls.push_back("write " + path);
    const FakeInterface* i = Find(path);
    return Open(path, "write", i != nullptr && i->writeOpens);
  }

 private:
  class Query final : public HidQueryHandle {
   public:
    Query(FakeHidBackend& bus, const FakeInterface& i) : bus_(bus), interface_(i) {
      ++bus_.openQueries;
    }
    ~Query() override {
      --bus_.openQueries;
      bus_.calls.push_back("close query " + interface_.path);
    }
    std::optional<HidAttributes> Attributes() override { return interface_.attributes; }
    std::optional<HidCapabilities> Capabilities() override { return interface_.caps; }

   private:
    FakeHidBackend& bus_;
    FakeInterface interface_;
  };

  class Handle final : public HidHandle {
   public:
    Handle(FakeHidBackend& bus, std::string label) : bus_(bus), label_(std::move(label)) {
      ++bus_.openHandles;
    }
    ~Handle() override {
      --bus_.openHandles;
      bus_.calls.push_back("close " + label_);
    }
    // Discovery never reads or writes; the link's own tests use a scriptable handle.
    HidReadResult Read(std::span<std::uint8_t> /*buffer*/) override {
      return {HidReadStatus::kCancelled, 0, nullptr};
    }
    HidWriteStart StartWrite(std::span<const std::uint8_t> /*report*/) override {
      return {HidWriteStatus::kDone, 0};
    }
    HidWriteStart FinishWrite() override { return {HidWriteStatus::kDone, 0}; }
    void CancelIo() override {}

   private:
    FakeHidBackend& bus_;
    std::string label_;
  };

  const FakeInterface* Find(const std::string& path) const {
    for (const FakeInterface& i : interfaces) {
      if (i.path == path) {
        return &i;
      }
    }
    return nullptr;
  }

  std::unique_ptr<HidHandle> Open(const std::string& path, const char* how, bool opens) {
    if (!opens) {
      return nullptr;
    }
    return std::make_unique<Handle>(*this, std::string(how) + " " + path);
  }
};

}  // namespace quellmark::test
