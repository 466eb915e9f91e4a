#pragma once

#include <map>
#include <string>

#include "hid/unit_identity.h"

namespace quellmark {

// One lock file per unit (UnitLockName) in a folder every user may write to (/run/lock), so
// that one copy of the tool at a time is a unit's updater across its restart into the boot
// loader: the node's own lock (node_lock.h) goes with the node, and during the seconds the
// updating copy waits before it opens the returning unit another copy's look or update would
// otherwise find it free and send it requests. A lock taken is kept until the table goes, as
// the unit comes back under a new node with the same identity and so the same lock.
//
// An exclusive flock on a descriptor opened for reading: a file another user made (0644) can
// be opened and locked all the same, and a copy that crashes lets go with its descriptors.
//
// Thread: the backend's.
class UnitLockFiles {
 public:
  // `folder` empty: no unit locks, as for a backend over a test's own tree.
  explicit UnitLockFiles(std::string folder) : folder_(std::move(folder)) {}
  ~UnitLockFiles();
  UnitLockFiles(const UnitLockFiles&) = delete;
  UnitLockFiles& operator=(const UnitLockFiles&) = delete;

  // True when this table holds the unit's lock, taken now or earlier; false when another
  // process holds it. A unit the system gives no identity, and a lock the system refuses for
  // any other reason (no such folder, no rights), count as taken: the node's lock still holds,
  // and the unit stays as usable as it was before there were unit locks.
  bool Take(const HidUnitIdentity& identity);

 private:
  const std::string folder_;
  std::map<std::string, int> held_;  // lock name -> descriptor
};

}  // namespace quellmark
