#include "app/win32/outcome_announcement.h"

#include <oleauto.h>
#include <uiautomationcore.h>

#include "base/win32/system_library.h"

namespace quellmark {
namespace {

// Values of the system's NotificationKind and NotificationProcessing, which the cross
// toolchain's headers lack, as they lack the function.
constexpr int kNotificationKindActionCompleted = 2;
constexpr int kNotificationProcessingImportantMostRecent = 1;

using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using RaiseNotificationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, int, BSTR, BSTR);

}  // namespace

bool AnnounceOutcome(HWND element, const wchar_t* text) {
  const HMODULE uia = LoadSystemLibrary(L"uiautomationcore.dll");
  const auto hostProvider = SystemFunction<HostProviderFromHwnd>(uia, "UiaHostProviderFromHwnd");
  const auto raise = SystemFunction<RaiseNotificationEvent>(uia, "UiaRaiseNotificationEvent");
  if (hostProvider == nullptr || raise == nullptr) {
    return false;
  }
  IRawElementProviderSimple* provider = nullptr;
  if (FAILED(hostProvider(element, &provider)) || provider == nullptr) {
    return false;
  }
  const BSTR display = SysAllocString(text);
  const BSTR activity = SysAllocString(L"Quellmark.UpdateOutcome");
  const bool raised =
      display != nullptr && activity != nullptr &&
      SUCCEEDED(raise(provider, kNotificationKindActionCompleted,
                      kNotificationProcessingImportantMostRecent, display, activity));
  SysFreeString(display);
  SysFreeString(activity);
  provider->Release();
  return raised;
}

}  // namespace quellmark
