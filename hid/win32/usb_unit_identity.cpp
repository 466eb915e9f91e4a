/*
 * Finds the USB device behind a HID interface by turning the path into a device node and climbing
 * from parent to parent until an instance id names a whole USB device. That node's registry
 * properties give the port path, and the tail of its id gives the serial. A failed lookup yields
 * an empty string or an empty identity, never an error for the caller.
 */
#include "hid/win32/usb_unit_identity.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/trace.h"
#include "base/win32/utf16.h"
#include "hid/win32/hid_system_dlls.h"

namespace quellmark {
namespace {

// The device node an interface belongs to.
std::optional<DEVINST> InterfaceDevNode(const std::wstring& path) {
  const HDEVINFO set = system_dll::SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (set == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::optional<DEVINST> node;
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof(interfaceData);
  SP_DEVINFO_DATA deviceData{};
  deviceData.cbSize = sizeof(deviceData);
  // Without a buffer the detail call is expected to fail with ERROR_INSUFFICIENT_BUFFER, yet it
  // still fills deviceData, so that failure counts as success.
  if (system_dll::SetupDiOpenDeviceInterfaceW(set, path.c_str(), 0, &interfaceData) &&
      (system_dll::SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, nullptr,
                                                    &deviceData) ||
       GetLastError() == ERROR_INSUFFICIENT_BUFFER)) {
    node = deviceData.DevInst;
  }
  system_dll::SetupDiDestroyDeviceInfoList(set);
  return node;
}

std::wstring InstanceId(DEVINST node) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  // The zeroed array is one character longer than the length passed, so the id is terminated. An
  // empty result matches no prefix, and the climb goes on.
  if (system_dll::CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
    return {};
  }
  return id;
}

bool StartsWithIgnoringCase(std::wstring_view text, std::wstring_view prefix) {
  // The size test comes first, as the comparison reads prefix.size() characters of text.
  return text.size() >= prefix.size() &&
         CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                              static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

// The first string of a registry property of the node (a multi-string's first one).
std::wstring FirstString(DEVINST node, ULONG property) {
  ULONG type = 0;
  ULONG length = 0;
  if (system_dll::CM_Get_DevNode_Registry_PropertyW(node, property, &type, nullptr, &length, 0) !=
          CR_BUFFER_SMALL ||
      length == 0) {
    return {};
  }
  // The length is in bytes: 50 gives 25 characters plus 2 spare zeros. The second call is still
  // told 50, so the spare zeros end the string even if the stored value has no terminator.
  std::vector<wchar_t> buffer(length / sizeof(wchar_t) + 2, L'\0');
  if (system_dll::CM_Get_DevNode_Registry_PropertyW(node, property, &type, buffer.data(), &length,
                                                    0) != CR_SUCCESS) {
    return {};
  }
  return buffer.data();
}

}  // namespace

HidUnitIdentity UsbUnitIdentity(const std::string& interfacePath) {
  const std::optional<std::wstring> wide = Widen(interfacePath);
  if (!wide) {
    return {};
  }
  std::optional<DEVINST> node = InterfaceDevNode(*wide);
  // Up from the HID device: a composite device's interface node ("USB\VID_..&MI_00") sits
  // between it and the USB device. A few steps suffice; a loop guard more than that.
  for (int step = 0; node && step < 4; ++step) {
    DEVINST parent = 0;
    if (system_dll::CM_Get_Parent(&parent, *node, 0) != CR_SUCCESS) {
      node.reset();
      break;
    }
    // The move up comes before the test, so the HID node itself is never examined.
    node = parent;
    const std::wstring id = InstanceId(*node);
    if (StartsWithIgnoringCase(id, L"USB\\") && id.find(L"&MI_") == std::wstring::npos) {
      HidUnitIdentity identity;
      std::wstring location = FirstString(*node, CM_DRP_LOCATION_PATHS);
      if (location.empty()) {
        location = FirstString(*node, CM_DRP_LOCATION_INFORMATION);
      }
      identity.portPath = Narrow(location).value_or(std::string());
      // USB\VID_10C4&PID_F402\<serial>; a made-up one holds an '&'.
      const std::size_t last = id.rfind(L'\\');
      // For USB\VID_10C4&PID_F402\A1B2 the tail is A1B2, a serial; for a tail such as 5&2C1F&0&3
      // the serial stays empty while the port path is still returned.
      const std::wstring tail = last == std::wstring::npos ? L"" : id.substr(last + 1);
      if (tail.find(L'&') == std::wstring::npos) {
        identity.serial = UsableSerial(Narrow(tail).value_or(std::string()));
      }
      return identity;
    }
  }
  Trace("no USB device above %s: it has no identity here", interfacePath.c_str());
  return {};
}

}  // namespace quellmark
