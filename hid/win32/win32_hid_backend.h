#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace quellmark {

// The HID interfaces of the machine through SetupAPI and the HID class driver. Paths are the
// interface paths the system reports, as UTF-8. The HidBackend contract holds as declared there.
//
// OpenForWrite takes the unit's lock first (UnitLocks::ForThisProgram()), as every program of
// this tool does: while another program holds it, the open fails and nothing can be sent.
// OpenForRead takes none: every open handle gets its own copy of each input report, so a
// reader takes no answer from the program that writes.
class Win32HidBackend final : public HidBackend {
 public:
  // Also forgets the last open failure, so lastOpenFailure() speaks of the discovery under way.
  std::optional<std::vector<std::string>> EnumerateInterfaces() override;
  std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForRead(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForWrite(const std::string& path) override;
  // ERROR_INVALID_HANDLE.
  std::uint32_t InvalidHandleError() const override;
  // The USB device's location and serial (usb_unit_identity.h).
  HidUnitIdentity UnitIdentity(const std::string& path) override;

  std::optional<HidOpenFailure> LastOpenFailure() const override { return lastOpenFailure_; }

 private:
  std::unique_ptr<HidHandle> Open(const std::string& path, DWORD access);

  std::optional<HidOpenFailure> lastOpenFailure_;
};

}  // namespace quellmark
