#pragma once

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "hid/unit_identity.h"

namespace quellmark {

// The named mutexes that make one program at a time the updater of a unit (UnitLockName):
// Windows lets any number of programs open a HID interface for writing, and two updates
// interleaving their slices would leave the adapter's image 0 broken. A mutex that exists is a
// lock held: it lasts as long as its maker keeps the handle, and the system closes that handle
// with the process, ended or crashed. The names live in the Global namespace, so that a program
// of another session (a second login, a service) is shut out as well.
//
// A lock taken is kept until the table goes, not just while the unit's handles are open: the
// unit stays ours across its restart into the boot loader, when its handles close and it comes
// back under a new interface path, with the same identity and so the same lock.
//
// Thread: any; calls are serialised inside.
class UnitLocks {
 public:
  UnitLocks() = default;
  ~UnitLocks();
  UnitLocks(const UnitLocks&) = delete;
  UnitLocks& operator=(const UnitLocks&) = delete;

  // True when this table holds the unit's lock, taken now or earlier. False when another holder
  // has it. A lock the system refuses for any other reason counts as taken: the unit stays as
  // usable as it was before there were locks.
  bool Take(const HidUnitIdentity& identity);

  // The table of this program, kept for its whole run: every link and backend of one program
  // shares it, so that a program updating several units never shuts itself out of one.
  static UnitLocks& ForThisProgram();

 private:
  std::mutex mutex_;
  std::map<std::string, HANDLE> held_;
};

}  // namespace quellmark
