#pragma once

#include <windows.h>

namespace quellmark {

// Makes System32 the only folder the process loads DLLs from when a load names no folder. The
// first thing each program does: a DLL of a system name planted beside the program (in a
// Downloads folder, say) or in the current directory must never be loaded instead of the
// system's. Quiet where the system lacks the call (Windows 7 without its update); the loads
// below hold on their own.
void RestrictDllSearchToSystem32();

// A DLL of the system, from System32 alone whatever the search order; null when it is missing.
// The DLL stays loaded for the life of the process.
HMODULE LoadSystemLibrary(const wchar_t* name);

// A function of `module` as `Function`, or null (also when `module` is null).
template <typename Function>
Function SystemFunction(HMODULE module, const char* name) {
  if (module == nullptr) {
    return nullptr;
  }
  // Through void (*)(), the pointer type GCC accepts as a cast to any function type.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace quellmark
