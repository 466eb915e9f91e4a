#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace quellmark {

// An open of an interface that failed, kept so that a program can say why.
struct OpenFailure {
  std::string path;
  std::uint32_t error = 0;            // the system's code; 0 when the unit's lock was refused
  bool heldByAnotherProgram = false;  // another program holds the unit's lock (unit_locks.h)
};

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

  // The last failed OpenForRead/OpenForWrite since the last enumeration.
  const std::optional<OpenFailure>& lastOpenFailure() const { return lastOpenFailure_; }

 private:
  std::unique_ptr<HidHandle> Open(const std::string& path, DWORD access);

  std::optional<OpenFailure> lastOpenFailure_;
};

}  // namespace quellmark
