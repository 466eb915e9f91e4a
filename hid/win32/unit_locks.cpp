/*
 * Claims a unit by creating a named mutex and learning from the last error whether the name was
 * new. The mutex is never waited on or owned; handles of the ones created here stay in held_ until
 * the destructor.
 */
#include "hid/win32/unit_locks.h"

#include <string>

#include "base/trace.h"

namespace quellmark {

UnitLocks::~UnitLocks() {
  for (const auto& [name, mutex] : held_) {
    CloseHandle(mutex);
  }
}

bool UnitLocks::Take(const HidUnitIdentity& identity) {
  const std::string name = UnitLockName(identity);
  const std::lock_guard<std::mutex> lock(mutex_);
  // Has to come first: creating our own name again would report ERROR_ALREADY_EXISTS and look like
  // another holder.
  if (held_.contains(name)) {
    return true;
  }
  // The name is ASCII.
  const std::wstring wide = L"Global\\" + std::wstring(name.begin(), name.end());
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
  const DWORD error = GetLastError();
  if (mutex != nullptr && error != ERROR_ALREADY_EXISTS) {
    held_.emplace(name, mutex);
    return true;
  }
  if (mutex != nullptr) {
    // Kept open, this handle would keep the name alive after its real holder has gone.
    CloseHandle(mutex);
  }
  // A mutex made by an elevated program refuses everyone else's access: it exists all the same.
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    Trace("unit lock %s: held by another program", name.c_str());
    return false;
  }
  Trace("unit lock %s: not available (error %lu); going on without it", name.c_str(),
        static_cast<unsigned long>(error));
  return true;
}

UnitLocks& UnitLocks::ForThisProgram() {
  static UnitLocks locks;
  return locks;
}

}  // namespace quellmark
