/*
 * Lists the machine's HID interfaces and opens them in three ways: for queries, for reading and
 * for writing. Listing walks a SetupAPI device set and turns each entry into a UTF-8 path, which
 * the open calls widen again for CreateFileW. Reading and writing share Open, which records a
 * refusal in lastOpenFailure_; a write must first win the unit's lock. A later successful open
 * leaves that record in place, and the next EnumerateInterfaces clears it.
 */
#include "hid/win32/win32_hid_backend.h"

#include <windows.h>

#include <cstddef>
#include <cwchar>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/trace.h"
#include "base/win32/utf16.h"
#include "hid/win32/hid_system_dlls.h"
#include "hid/win32/unit_locks.h"
#include "hid/win32/usb_unit_identity.h"
#include "hid/win32/win32_hid_handle.h"

namespace quellmark {
namespace {

// Owns a handle opened without read or write access, good for asking the class driver about the
// device but not for moving reports. Copying is off because two owners would close the same handle
// twice.
class Win32HidQuery final : public HidQueryHandle {
 public:
  explicit Win32HidQuery(HANDLE handle) : handle_(handle) {}
  Win32HidQuery(const Win32HidQuery&) = delete;
  Win32HidQuery& operator=(const Win32HidQuery&) = delete;
  ~Win32HidQuery() override { CloseHandle(handle_); }

  std::optional<HidAttributes> Attributes() override {
    HIDD_ATTRIBUTES attributes{};
    // The structure's size has to be set before the call, which uses it to check what it was
    // given.
    attributes.Size = sizeof(attributes);
    if (!system_dll::HidD_GetAttributes(handle_, &attributes)) {
      return std::nullopt;
    }
    return HidAttributes{attributes.VendorID, attributes.ProductID, attributes.VersionNumber};
  }

  std::optional<HidCapabilities> Capabilities() override {
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (!system_dll::HidD_GetPreparsedData(handle_, &preparsed)) {
      return std::nullopt;
    }
    HIDP_CAPS caps{};
    const NTSTATUS status = system_dll::HidP_GetCaps(preparsed, &caps);
    // HidP_GetCaps has filled caps by value, so the preparsed data can go before the status is
    // examined; that way it is released on both paths.
    system_dll::HidD_FreePreparsedData(preparsed);
    if (status != HIDP_STATUS_SUCCESS) {
      return std::nullopt;
    }
    return HidCapabilities{caps.UsagePage, caps.Usage, caps.InputReportByteLength,
                           caps.OutputReportByteLength};
  }

 private:
  HANDLE handle_;
};

// Releases the device information set on every way out of the walk.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  ~DeviceInfoSet() {
    // EnumerateInterfaces wraps the set before testing it, so the value of a failed call reaches
    // this destructor too.
    if (set_ != INVALID_HANDLE_VALUE) {
      system_dll::SetupDiDestroyDeviceInfoList(set_);
    }
  }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The two failures are kept apart because the walk skips an unreadable entry but gives up
// altogether when memory runs out.
enum class PathResult { kPath, kUnreadable, kNoMemory };

// Asks the system twice, first for the record's size and then for the record itself. The output
// path is written only when the result is kPath.
PathResult InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& item, std::string& path) {
  DWORD required = 0;
  // The first call has no buffer, so the one good outcome is a failure with
  // ERROR_INSUFFICIENT_BUFFER. The size must cover at least the fixed record, since a whole one is
  // constructed in the storage below.
  if (system_dll::SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &required, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    return PathResult::kUnreadable;
  }
  // Operator new's alignment suits the record; the size comes from the system.
  std::unique_ptr<std::byte[]> storage(new (std::nothrow) std::byte[required]);
  if (!storage) {
    return PathResult::kNoMemory;
  }
  auto* detail = new (storage.get()) SP_DEVICE_INTERFACE_DETAIL_DATA_W;
  // The size of the fixed part as the platform defines it, not of the buffer.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!system_dll::SetupDiGetDeviceInterfaceDetailW(set, &item, detail, required, nullptr,
                                                    nullptr)) {
    return PathResult::kUnreadable;
  }
  // Bounded by the buffer in case the system left the path unterminated.
  const std::size_t room =
      (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(WCHAR);
  // DevicePath starts 4 bytes into the record, so a required size of 204 leaves room for (204 - 4)
  // / 2 = 100 characters, and wcsnlen looks no further than that.
  const std::wstring_view wide(detail->DevicePath, wcsnlen(detail->DevicePath, room));
  std::optional<std::string> narrow = Narrow(wide);
  if (!narrow || narrow->empty()) {
    return PathResult::kUnreadable;
  }
  path = std::move(*narrow);
  return PathResult::kPath;
}

// Shares the interface for reading and writing, so handles of this and other programs can coexist;
// exclusion between writers comes from UnitLocks, not from here.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD flags) {
  const std::optional<std::wstring> wide = Widen(path);
  if (!wide || wide->empty()) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(wide->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

}  // namespace

std::optional<std::vector<std::string>> Win32HidBackend::EnumerateInterfaces() {
  lastOpenFailure_.reset();
  GUID hidClass{};
  system_dll::HidD_GetHidGuid(&hidClass);
  const DeviceInfoSet set(system_dll::SetupDiGetClassDevsW(&hidClass, nullptr, nullptr,
                                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (set.get() == INVALID_HANDLE_VALUE) {
    Trace("SetupDiGetClassDevsW failed: error %lu", static_cast<unsigned long>(GetLastError()));
    return std::nullopt;
  }
  std::vector<std::string> paths;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof(item);
    // The index rises until the call returns FALSE. The record is made afresh for each index, with
    // cbSize set, as the call requires.
    if (!system_dll::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidClass, index, &item)) {
      break;
    }
    std::string path;
    switch (InterfacePath(set.get(), item, path)) {
      case PathResult::kPath:
        paths.push_back(std::move(path));
        break;
      case PathResult::kUnreadable:
        break;
      case PathResult::kNoMemory:
        // A list cut short would look complete to the caller, so the paths gathered so far are
        // dropped. DeviceInfoSet still releases the set.
        return std::nullopt;
    }
  }
  return paths;
}

std::unique_ptr<HidQueryHandle> Win32HidBackend::OpenForQuery(const std::string& path) {
  // Access 0 is enough for attribute and capability queries and works on interfaces that refuse
  // reading or writing. A failure here is not recorded in lastOpenFailure_.
  const HANDLE handle = OpenPath(path, 0, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  return std::make_unique<Win32HidQuery>(handle);
}

HidUnitIdentity Win32HidBackend::UnitIdentity(const std::string& path) {
  return UsbUnitIdentity(path);
}

std::unique_ptr<HidHandle> Win32HidBackend::OpenForRead(const std::string& path) {
  return Open(path, GENERIC_READ);
}

std::unique_ptr<HidHandle> Win32HidBackend::OpenForWrite(const std::string& path) {
  // Windows lets two programs write to one interface: without the lock, a second copy, or the
  // dialog beside the console program, would interleave its requests with an update's slices.
  if (!UnitLocks::ForThisProgram().Take(UnitIdentity(path))) {
    // The error is 0 because no system open was attempted; kHeld alone tells the reason.
    lastOpenFailure_ = HidOpenFailure{path, HidOpenRefusal::kHeld, 0};
    Trace("open %s for writing: its unit is held by another program", path.c_str());
    return nullptr;
  }
  // The lock is already ours at this point and stays in the table even if this open fails.
  return Open(path, GENERIC_WRITE);
}

std::unique_ptr<HidHandle> Win32HidBackend::Open(const std::string& path, DWORD access) {
  // Win32HidHandle passes an OVERLAPPED with each transfer and waits on its event beside a cancel
  // event, which needs a handle opened for overlapped use.
  const HANDLE handle = OpenPath(path, access, FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    // Read before anything else, since copying the path or tracing could change the last error.
    const DWORD error = GetLastError();
    lastOpenFailure_ = HidOpenFailure{
        path, error == ERROR_ACCESS_DENIED ? HidOpenRefusal::kNotPermitted : HidOpenRefusal::kOther,
        error};
    Trace("open %s for %s failed: error %lu", path.c_str(),
          access == GENERIC_READ ? "reading" : "writing", static_cast<unsigned long>(error));
    return nullptr;
  }
  // Adopt takes over the handle and closes it itself if it can't create its events, returning
  // null; closing it here as well would be a second close.
  return Win32HidHandle::Adopt(handle);
}

std::uint32_t Win32HidBackend::InvalidHandleError() const { return ERROR_INVALID_HANDLE; }

}  // namespace quellmark
