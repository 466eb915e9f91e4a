#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/linux/node_lock.h"
#include "hid/linux/unit_lock_files.h"

namespace quellmark {

// Where the unit locks of the machine's adapters live: a folder every user may write to, kept
// in memory and emptied at boot.
inline constexpr const char* kUnitLockFolder = "/run/lock";

// HID interfaces through hidraw: one interface per /dev/hidrawN, described by sysfs. Queries
// read sysfs only, so discovery needs no access to a device; only OpenForRead/OpenForWrite
// open the node (read and write, as hidraw needs both for the link). Both take the unit's lock
// (unit_lock_files.h), kept across the unit's restart, and the node's exclusive lock
// (node_lock.h), as every copy of the tool does: while another copy holds either, the opens
// fail as kHeld.
//
// The roots can be moved so that tests can point the backend at a tree of their own; the nodes
// it hands out are <devRoot>/hidrawN. Thread and lifetime as HidBackend.
class LinuxHidBackend final : public HidBackend {
 public:
  // The machine's adapters, with the unit locks in kUnitLockFolder.
  LinuxHidBackend();
  // `unitLockFolder` empty: the node's lock alone, as for a tree of a test's own.
  LinuxHidBackend(std::string sysRoot, std::string devRoot, std::string unitLockFolder = {});

  // The hidraw nodes listed in <sysRoot>/class/hidraw, by number. Also forgets the last open
  // failure, so lastOpenFailure() speaks of the discovery under way.
  std::optional<std::vector<std::string>> EnumerateInterfaces() override;
  std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForRead(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForWrite(const std::string& path) override;
  std::uint32_t InvalidHandleError() const override;
  // The USB device's sysfs name (its bus and port chain) and its serial (ReadUnitIdentity).
  HidUnitIdentity UnitIdentity(const std::string& path) override;

  std::optional<HidOpenFailure> LastOpenFailure() const override { return lastOpenFailure_; }

 private:
  std::unique_ptr<HidHandle> Open(const std::string& path, int flags);

  const std::string sysRoot_;
  const std::string devRoot_;
  std::optional<HidOpenFailure> lastOpenFailure_;
  UnitLockFiles unitLocks_;
  NodeLocks locks_;
};

}  // namespace quellmark
