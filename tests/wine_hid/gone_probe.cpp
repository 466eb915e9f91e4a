// gone_probe: what a read and a write on the adapter's HID interface return once the adapter
// has gone away under them, seen through the platform's own HID stack. It finds the adapter
// with the product's backend, opens its interface as the product does (overlapped), keeps a
// read pending, says "pending" on stdout and waits for that read to end; the test then
// unplugs the adapter. It prints the system's code for the read that was pending, for a read
// and a write started afterwards, and whether the backend takes each for the device gone.
// Exit 0 when the pending read ended with a code the backend takes for the device gone; 1
// otherwise (no adapter, a report instead, or another code).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/win32/utf16.h"
#include "hid/win32/win32_hid_backend.h"
#include "hid/win32/win32_hid_handle.h"

namespace {

constexpr std::uint16_t kVendor = 0x10C4;
constexpr std::uint16_t kProduct = 0xF402;

std::string FindAdapter() {
  quellmark::Win32HidBackend backend;
  const auto paths = backend.EnumerateInterfaces();
  for (const std::string& path : paths.value_or(std::vector<std::string>())) {
    const auto query = backend.OpenForQuery(path);
    const auto attributes = query ? query->Attributes() : std::nullopt;
    if (attributes && attributes->vendorId == kVendor && attributes->productId == kProduct) {
      return path;
    }
  }
  return {};
}

// One overlapped transfer to its end; the system's code (0 for success).
DWORD Transfer(HANDLE device, bool write, DWORD timeoutMs, bool announce) {
  unsigned char buffer[64] = {2};
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const BOOL started = write ? WriteFile(device, buffer, sizeof buffer, nullptr, &overlapped)
                             : ReadFile(device, buffer, sizeof buffer, nullptr, &overlapped);
  DWORD error = started ? ERROR_SUCCESS : GetLastError();
  if (started || error == ERROR_IO_PENDING) {
    if (announce) {
      std::puts("pending");
      std::fflush(stdout);
    }
    if (WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
      CancelIoEx(device, &overlapped);
    }
    DWORD count = 0;
    error = GetOverlappedResult(device, &overlapped, &count, TRUE) ? ERROR_SUCCESS : GetLastError();
  }
  CloseHandle(overlapped.hEvent);
  return error;
}

void Say(const char* what, DWORD error) {
  std::printf("%s 0x%lX%s\n", what, static_cast<unsigned long>(error),
              quellmark::IsDeviceGoneError(error) ? " gone" : "");
  std::fflush(stdout);
}

}  // namespace

int main() {
  // Wine's bus and the HID class driver take a moment to list an adapter just plugged in.
  std::string path = FindAdapter();
  for (int i = 0; i < 100 && path.empty(); ++i) {
    Sleep(100);
    path = FindAdapter();
  }
  if (path.empty()) {
    std::fputs("gone_probe: no adapter\n", stderr);
    return 1;
  }
  const HANDLE device = CreateFileW(
      quellmark::Widen(path).value_or(std::wstring()).c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "gone_probe: cannot open %s: 0x%lX\n", path.c_str(),
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  // The adapter sends nothing unasked, so the read stays pending until it goes away.
  const DWORD pending = Transfer(device, false, 30000, true);
  Say("pending-read", pending);
  Say("next-read", Transfer(device, false, 5000, false));
  Say("next-write", Transfer(device, true, 5000, false));
  CloseHandle(device);
  return quellmark::IsDeviceGoneError(pending) ? 0 : 1;
}
