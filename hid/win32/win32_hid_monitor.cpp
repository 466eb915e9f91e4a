/*
 * Runs a message-only window on its own thread and turns each decoded WM_DEVICECHANGE into a
 * callback on the UI thread. Start() launches Run() and blocks until it signals that the window
 * and registration exist or that one failed. From then on WindowProc decodes notices and posts
 * them through the alive guard. Stop() revokes the guard, closes the window, which ends the
 * message loop, and joins the thread.
 */
#include "hid/win32/win32_hid_monitor.h"

#include <dbt.h>

#include <utility>

#include "hid/win32/hid_notifications.h"

namespace quellmark {
namespace {

constexpr const wchar_t* kWindowClass = L"QuellmarkHidMonitor";

// Reads the calling thread's last error, so it must run straight after the failed call, before
// another system call can replace the code.
std::string SystemReason(const char* what) {
  return std::string(what) + " failed, error " + std::to_string(::GetLastError());
}

}  // namespace

Win32HidMonitor::Win32HidMonitor(TaskRunner& ui, ChangeCallback onChange)
    : ui_(ui), onChange_(std::move(onChange)) {}

Win32HidMonitor::~Win32HidMonitor() { Stop(); }

bool Win32HidMonitor::Start(std::string& whyNot) {
  if (thread_.joinable()) {
    return true;
  }
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready == nullptr) {
    whyNot = SystemReason("CreateEvent");
    return false;
  }
  alive_.Renew();
  std::string reason;
  // The thread borrows `reason` and `ready` from this stack frame. That holds because Start()
  // waits below, and Run() touches neither again once it has signalled.
  thread_ = std::thread([this, &reason, ready] { Run(reason, ready); });
  ::WaitForSingleObject(ready, INFINITE);
  ::CloseHandle(ready);
  // A null window_ is how a failed Run() shows. The thread is joined here so that a later Start()
  // finds thread_ free and can try again.
  if (window_ == nullptr) {
    thread_.join();
    whyNot = reason;
    return false;
  }
  return true;
}

void Win32HidMonitor::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  alive_.Revoke();
  // WM_CLOSE takes the registration back and destroys the window on its own thread, which then
  // leaves its message loop.
  ::PostMessageW(window_, WM_CLOSE, 0, 0);
  thread_.join();
  window_ = nullptr;
}

void Win32HidMonitor::Run(std::string& whyNot, HANDLE ready) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Win32HidMonitor::WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kWindowClass;
  // The class is never unregistered, so a second Start() in the same process finds it there
  // already and goes on with it.
  if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    whyNot = SystemReason("RegisterClassEx");
    ::SetEvent(ready);
    return;
  }
  HWND window =
      ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  if (window == nullptr) {
    whyNot = SystemReason("CreateWindowEx");
    ::SetEvent(ready);
    return;
  }
  HDEVNOTIFY registration = RegisterHidNotifications(window);
  if (registration == nullptr) {
    whyNot = SystemReason("RegisterDeviceNotification");
    ::DestroyWindow(window);
    ::SetEvent(ready);
    return;
  }
  ::SetPropW(window, L"QuellmarkRegistration", registration);
  window_ = window;
  ::SetEvent(ready);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::DispatchMessageW(&message);
  }
}

LRESULT CALLBACK Win32HidMonitor::WindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32HidMonitor*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_DEVICECHANGE:
      // Null for a message that arrives before WM_NCCREATE has stored the pointer.
      if (self != nullptr) {
        if (std::optional<DeviceChange> change = DecodeDeviceChange(wParam, lParam)) {
          // The task carries its own copy of the callback and the change, so it reads no monitor
          // state when it runs.
          self->ui_.Post(self->alive_.Guard(
              [onChange = self->onChange_, c = std::move(*change)] { onChange(c); }));
        }
      }
      return TRUE;
    case WM_CLOSE:
      UnregisterHidNotifications(
          static_cast<HDEVNOTIFY>(::RemovePropW(window, L"QuellmarkRegistration")));
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace quellmark
