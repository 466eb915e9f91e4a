#include "hid/win32/hid_notifications.h"

#include <dbt.h>

#include <cstddef>
#include <cwchar>
#include <optional>
#include <string>

#include "base/win32/utf16.h"
#include "hid/win32/hid_system_dlls.h"

namespace quellmark {
namespace {

constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

// The name of an interface record, read no further than the record's stated size. nullopt when
// the record is too short to hold one.
std::optional<std::wstring> InterfaceName(const DEV_BROADCAST_HDR* header) {
  if (header->dbch_size < kNameOffset + sizeof(wchar_t)) {
    return std::nullopt;
  }
  const std::size_t room = (header->dbch_size - kNameOffset) / sizeof(wchar_t);
  const auto* name =
      reinterpret_cast<const wchar_t*>(reinterpret_cast<const std::byte*>(header) + kNameOffset);
  return std::wstring(name, wcsnlen(name, room));
}

}  // namespace

HDEVNOTIFY RegisterHidNotifications(HWND window) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof(filter);
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  system_dll::HidD_GetHidGuid(&filter.dbcc_classguid);
  return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

bool UnregisterHidNotifications(HDEVNOTIFY registration) {
  return registration != nullptr && UnregisterDeviceNotification(registration) != FALSE;
}

std::optional<DeviceChange> DecodeDeviceChange(WPARAM eventType, LPARAM data) {
  DeviceChange change;
  switch (eventType) {
    case DBT_DEVICEARRIVAL:
      change.kind = DeviceChangeKind::kArrival;
      break;
    case DBT_DEVICEREMOVECOMPLETE:
      change.kind = DeviceChangeKind::kRemoval;
      break;
    default:
      return std::nullopt;
  }
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
    return change;
  }
  const std::optional<std::wstring> name = InterfaceName(header);
  if (!name) {
    return change;
  }
  change.isInterface = true;
  // A name that is not valid UTF-16 can't be the adapter's, whose path came through the same
  // conversion; it stays an interface, with no path.
  change.interfacePath = Narrow(*name).value_or(std::string());
  return change;
}

}  // namespace quellmark
