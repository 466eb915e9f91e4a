/*
 * Passes HID and SetupAPI calls on to functions looked up at run time. Each DLL has its own table
 * of pointers, filled by the first wrapper that needs it, so callers have nothing to initialise
 * and trouble with one DLL leaves the other's table alone. A wrapper tests its own pointer, then
 * either hands its arguments over unchanged or returns, through Missing, a failure value that its
 * callers already check for. HidD_GetHidGuid is the exception: it answers from a constant and
 * loads nothing.
 */
#include "hid/win32/hid_system_dlls.h"

#include "base/win32/system_library.h"

namespace quellmark::system_dll {
namespace {

// The HID class's interface GUID, the value HidD_GetHidGuid gives; device notices still work
// without hid.dll.
constexpr GUID kHidInterfaceClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// The leading :: is needed: this namespace declares wrappers of the same names, and without it
// decltype would pick the wrapper's type, which lacks the system function's calling convention. As
// decltype doesn't evaluate its operand, naming the system function here creates no import.
struct Hid {
  decltype(&::HidD_GetAttributes) getAttributes;
  decltype(&::HidD_GetPreparsedData) getPreparsedData;
  decltype(&::HidD_FreePreparsedData) freePreparsedData;
  decltype(&::HidP_GetCaps) getCaps;
};

// SetupApiDll fills this by position, so a new member must take the same place in both lists. The
// signatures all differ, so swapped entries don't compile, but a last member left out of the list
// would quietly be null and its wrapper would then report failure.
struct SetupApi {
  decltype(&::SetupDiGetClassDevsW) getClassDevs;
  decltype(&::SetupDiEnumDeviceInterfaces) enumDeviceInterfaces;
  decltype(&::SetupDiGetDeviceInterfaceDetailW) getDeviceInterfaceDetail;
  decltype(&::SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;
  decltype(&::SetupDiCreateDeviceInfoList) createDeviceInfoList;
  decltype(&::SetupDiOpenDeviceInterfaceW) openDeviceInterface;
  decltype(&::CM_Get_Parent) getParent;
  decltype(&::CM_Get_Device_IDW) getDeviceId;
  decltype(&::CM_Get_DevNode_Registry_PropertyW) getRegistryProperty;
};

// Loaded once, on first use; C++ makes the first use from two threads safe.
const Hid& HidDll() {
  // The result is kept for the rest of the run, failures included: a pointer that came back null
  // is not looked up again. The module handle is neither stored nor freed here, and the pointers
  // depend on the DLL staying loaded.
  static const Hid functions = [] {
    const HMODULE dll = LoadSystemLibrary(L"hid.dll");
    return Hid{
        SystemFunction<decltype(&::HidD_GetAttributes)>(dll, "HidD_GetAttributes"),
        SystemFunction<decltype(&::HidD_GetPreparsedData)>(dll, "HidD_GetPreparsedData"),
        SystemFunction<decltype(&::HidD_FreePreparsedData)>(dll, "HidD_FreePreparsedData"),
        SystemFunction<decltype(&::HidP_GetCaps)>(dll, "HidP_GetCaps"),
    };
  }();
  return functions;
}

const SetupApi& SetupApiDll() {
  // A static of its own, apart from the one in HidDll, so a caller that needs just the device tree
  // never loads hid.dll from here.
  static const SetupApi functions = [] {
    const HMODULE dll = LoadSystemLibrary(L"setupapi.dll");
    return SetupApi{
        SystemFunction<decltype(&::SetupDiGetClassDevsW)>(dll, "SetupDiGetClassDevsW"),
        SystemFunction<decltype(&::SetupDiEnumDeviceInterfaces)>(dll,
                                                                 "SetupDiEnumDeviceInterfaces"),
        SystemFunction<decltype(&::SetupDiGetDeviceInterfaceDetailW)>(
            dll, "SetupDiGetDeviceInterfaceDetailW"),
        SystemFunction<decltype(&::SetupDiDestroyDeviceInfoList)>(dll,
                                                                  "SetupDiDestroyDeviceInfoList"),
        SystemFunction<decltype(&::SetupDiCreateDeviceInfoList)>(dll,
                                                                 "SetupDiCreateDeviceInfoList"),
        SystemFunction<decltype(&::SetupDiOpenDeviceInterfaceW)>(dll,
                                                                 "SetupDiOpenDeviceInterfaceW"),
        SystemFunction<decltype(&::CM_Get_Parent)>(dll, "CM_Get_Parent"),
        SystemFunction<decltype(&::CM_Get_Device_IDW)>(dll, "CM_Get_Device_IDW"),
        SystemFunction<decltype(&::CM_Get_DevNode_Registry_PropertyW)>(
            dll, "CM_Get_DevNode_Registry_PropertyW"),
    };
  }();
  return functions;
}

// The value of a call that could not be made, with its reason where GetLastError finds it.
template <typename Result>
Result Missing(Result failure) {
  // Replaces any older error code. Callers that probe for a size take a failure with
  // ERROR_INSUFFICIENT_BUFFER as good news, and a stale code of that kind would make a call that
  // never happened look like a successful probe.
  SetLastError(ERROR_PROC_NOT_FOUND);
  return failure;
}

}  // namespace

// Cannot fail, so it returns nothing; hidGuid must point to a GUID.
void HidD_GetHidGuid(LPGUID hidGuid) { *hidGuid = kHidInterfaceClass; }

BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
  const auto call = HidDll().getAttributes;
  // The type is spelled out because FALSE is a plain int: deduced, Result would be int and not the
  // type this function returns.
  return call != nullptr ? call(device, attributes) : Missing<BOOLEAN>(FALSE);
}

BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsed) {
  const auto call = HidDll().getPreparsedData;
  return call != nullptr ? call(device, preparsed) : Missing<BOOLEAN>(FALSE);
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsed) {
  const auto call = HidDll().freePreparsedData;
  return call != nullptr ? call(preparsed) : Missing<BOOLEAN>(FALSE);
}

// HIDP_STATUS_NULL differs from HIDP_STATUS_SUCCESS, the one value Win32HidQuery::Capabilities
// accepts, so a missing function ends there as nullopt.
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS capabilities) {
  const auto call = HidDll().getCaps;
  return call != nullptr ? call(preparsed, capabilities) : Missing<NTSTATUS>(HIDP_STATUS_NULL);
}

// Fails with INVALID_HANDLE_VALUE and not with null, because that is the value EnumerateInterfaces
// and DeviceInfoSet compare with.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) {
  const auto call = SetupApiDll().getClassDevs;
  return call != nullptr ? call(classGuid, enumerator, parent, flags)
                         : Missing<HDEVINFO>(INVALID_HANDLE_VALUE);
}

// FALSE is also how the system function ends a list, so to the loop in EnumerateInterfaces a
// missing function looks like a list without entries.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* interfaceGuid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA item) {
  const auto call = SetupApiDll().enumDeviceInterfaces;
  return call != nullptr ? call(set, info, interfaceGuid, index, item) : Missing<BOOL>(FALSE);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA item,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                      PDWORD required, PSP_DEVINFO_DATA info) {
  const auto call = SetupApiDll().getDeviceInterfaceDetail;
  return call != nullptr ? call(set, item, detail, size, required, info) : Missing<BOOL>(FALSE);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  const auto call = SetupApiDll().destroyDeviceInfoList;
  return call != nullptr ? call(set) : Missing<BOOL>(FALSE);
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent) {
  const auto call = SetupApiDll().createDeviceInfoList;
  return call != nullptr ? call(classGuid, parent) : Missing<HDEVINFO>(INVALID_HANDLE_VALUE);
}

BOOL SetupDiOpenDeviceInterfaceW(HDEVINFO set, PCWSTR path, DWORD flags,
                                 PSP_DEVICE_INTERFACE_DATA item) {
  const auto call = SetupApiDll().openDeviceInterface;
  return call != nullptr ? call(set, path, flags, item) : Missing<BOOL>(FALSE);
}

// The CM_ functions report through their return value, so CR_FAILURE is what stops the climb in
// UsbUnitIdentity; the last error is set as well but not read there.
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags) {
  const auto call = SetupApiDll().getParent;
  return call != nullptr ? call(parent, node, flags) : Missing<CONFIGRET>(CR_FAILURE);
}

CONFIGRET CM_Get_Device_IDW(DEVINST node, PWSTR buffer, ULONG length, ULONG flags) {
  const auto call = SetupApiDll().getDeviceId;
  return call != nullptr ? call(node, buffer, length, flags) : Missing<CONFIGRET>(CR_FAILURE);
}

// FirstString expects CR_BUFFER_SMALL from its first call, so CR_FAILURE gives it an empty string
// at once.
CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                            PULONG length, ULONG flags) {
  const auto call = SetupApiDll().getRegistryProperty;
  return call != nullptr ? call(node, property, type, buffer, length, flags)
                         : Missing<CONFIGRET>(CR_FAILURE);
}

}  // namespace quellmark::system_dll
