#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace quellmark {

// The HID interfaces of the machine through SetupAPI and the HID class driver. Paths are the
// interface paths the system reports, as UTF-8. The HidBackend contract holds as declared there.
class Win32HidBackend final : public HidBackend {
 public:
  std::optional<std::vector<std::string>> EnumerateInterfaces() override;
  std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForRead(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForWrite(const std::string& path) override;
  // ERROR_INVALID_HANDLE.
  std::uint32_t InvalidHandleError() const override;
  // The USB device's location and serial (usb_unit_identity.h).
  HidUnitIdentity UnitIdentity(const std::string& path) override;
};

}  // namespace quellmark
