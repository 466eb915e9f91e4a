// planted_dll: a DLL that a test puts beside a program under the names of system DLLs
// (RICHED20.DLL, hid.dll, ...). Loading it leaves a file "<its own path>.loaded" behind, so the
// test sees from outside whether the program took it instead of the system's.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) {
    return TRUE;
  }
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  path += L".loaded";
  const HANDLE marker =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker != INVALID_HANDLE_VALUE) {
    CloseHandle(marker);
  }
  return TRUE;
}
