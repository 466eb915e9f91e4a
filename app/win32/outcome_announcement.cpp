/*
 * Looks up two UI Automation functions at run time, gets the provider of a window and raises a
 * notification on it. A missing function, provider or string ends in false, and so does a failed
 * raise.
 */
#include "app/win32/outcome_announcement.h"

#include <oleauto.h>
#include <uiautomationcore.h>

#include "base/win32/system_library.h"

namespace quellmark {
namespace {

// The cross toolchain's headers lack the function, as they lack its enumerations.
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using RaiseNotificationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, int, int, BSTR, BSTR);

}  // namespace

bool AnnounceOutcome(HWND element, std::wstring_view text, NotificationKind kind,
                     NotificationProcessing processing) {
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
  // The length is passed because a string_view need not end with a null character.
  const BSTR display = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  const BSTR activity = SysAllocString(L"Quellmark.UpdateOutcome");
  // Either allocation can return null when memory runs out, and then nothing is raised; the
  // clean-up below still runs, as SysFreeString ignores null.
  const bool raised = display != nullptr && activity != nullptr &&
                      SUCCEEDED(raise(provider, static_cast<int>(kind),
                                      static_cast<int>(processing), display, activity));
  SysFreeString(display);
  SysFreeString(activity);
  provider->Release();
  return raised;
}

}  // namespace quellmark
