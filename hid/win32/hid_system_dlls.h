#pragma once

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

// The HID headers of the cross toolchain declare C functions without a C++ guard.
extern "C" {
#include <hidsdi.h>
}

namespace quellmark::system_dll {

// The functions of hid.dll and setupapi.dll the HID layer uses, taken from System32 at run
// time rather than imported. An import is resolved before the program can restrict where DLLs
// come from, and hid.dll is not one of the DLLs Windows always takes from System32: a hid.dll
// planted beside the program would be loaded instead of the system's. Each behaves as the
// system function of its name; when the DLL or the function is missing, it fails as that
// function fails (last error ERROR_PROC_NOT_FOUND), and the walk then finds no adapter.

void HidD_GetHidGuid(LPGUID hidGuid);
BOOLEAN HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes);
BOOLEAN HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA* preparsed);
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsed);
NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA preparsed, PHIDP_CAPS capabilities);

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* interfaceGuid,
                                 DWORD index, PSP_DEVICE_INTERFACE_DATA item);
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA item,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                      PDWORD required, PSP_DEVINFO_DATA info);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
BOOL SetupDiOpenDeviceInterfaceW(HDEVINFO set, PCWSTR path, DWORD flags,
                                 PSP_DEVICE_INTERFACE_DATA item);

// The configuration manager's calls a unit's identity needs, taken from setupapi.dll, which
// exports them as well, so that no further DLL is imported.
CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST node, ULONG flags);
CONFIGRET CM_Get_Device_IDW(DEVINST node, PWSTR buffer, ULONG length, ULONG flags);
CONFIGRET CM_Get_DevNode_Registry_PropertyW(DEVINST node, ULONG property, PULONG type, PVOID buffer,
                                            PULONG length, ULONG flags);

}  // namespace quellmark::system_dll
