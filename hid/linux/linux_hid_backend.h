#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/linux/node_lock.h"

namespace quellmark {

// An open of a hidraw node that failed, kept for the advice the user needs (see open_advice.h).
struct OpenFailure {
  std::string path;
  int error = 0;  // errno
};

// HID interfaces through hidraw: one interface per /dev/hidrawN, described by sysfs. Queries
// read sysfs only, so discovery needs no access to a device; only OpenForRead/OpenForWrite
// open the node (read and write, as hidraw needs both for the link). Both take the node's
// exclusive lock (node_lock.h), as every copy of the tool does: while one copy holds it, the
// other's opens fail with EWOULDBLOCK.
//
// Both roots can be moved so that tests can point the backend at a tree of their own; the
// nodes it hands out are <devRoot>/hidrawN. Thread and lifetime as HidBackend.
class LinuxHidBackend final : public HidBackend {
 public:
  explicit LinuxHidBackend(std::string sysRoot = "/sys", std::string devRoot = "/dev");

  // The hidraw nodes listed in <sysRoot>/class/hidraw, by number. Also forgets the last open
  // failure, so lastOpenFailure() speaks of the discovery under way.
  std::optional<std::vector<std::string>> EnumerateInterfaces() override;
  std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForRead(const std::string& path) override;
  std::unique_ptr<HidHandle> OpenForWrite(const std::string& path) override;
  std::uint32_t InvalidHandleError() const override;
  // The USB device's sysfs name (its bus and port chain) and its serial (ReadUnitIdentity).
  HidUnitIdentity UnitIdentity(const std::string& path) override;

  // The last failed OpenForRead/OpenForWrite since the last enumeration.
  const std::optional<OpenFailure>& lastOpenFailure() const { return lastOpenFailure_; }

 private:
  std::unique_ptr<HidHandle> Open(const std::string& path, int flags);

  const std::string sysRoot_;
  const std::string devRoot_;
  std::optional<OpenFailure> lastOpenFailure_;
  NodeLocks locks_;
};

}  // namespace quellmark
