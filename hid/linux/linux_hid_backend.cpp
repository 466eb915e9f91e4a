#include "hid/linux/linux_hid_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "base/trace.h"

#include "hid/linux/hidraw_handle.h"
#include "hid/linux/hidraw_sysfs.h"

namespace quellmark {
namespace {

class HidrawQueryHandle final : public HidQueryHandle {
 public:
  explicit HidrawQueryHandle(HidrawSysfsEntry entry) : entry_(std::move(entry)) {}
  std::optional<HidAttributes> Attributes() override { return ReadHidAttributes(entry_); }
  std::optional<HidCapabilities> Capabilities() override { return ReadHidCapabilities(entry_); }

 private:
  const HidrawSysfsEntry entry_;
};

HidOpenRefusal RefusalOf(int error) {
  switch (error) {
    case EWOULDBLOCK:
      return HidOpenRefusal::kHeld;
    case EACCES:
    case EPERM:
      return HidOpenRefusal::kNotPermitted;
    default:
      return HidOpenRefusal::kOther;
  }
}

}  // namespace

LinuxHidBackend::LinuxHidBackend() : LinuxHidBackend("/sys", "/dev", kUnitLockFolder) {}

LinuxHidBackend::LinuxHidBackend(std::string sysRoot, std::string devRoot,
                                 std::string unitLockFolder)
    : sysRoot_(std::move(sysRoot)),
      devRoot_(std::move(devRoot)),
      unitLocks_(std::move(unitLockFolder)) {}

// libudev's enumeration of the hidraw subsystem reads this same folder, and it cannot be
// pointed at another sysfs root; listing the folder ourselves is one path for tests and users.
std::optional<std::vector<std::string>> LinuxHidBackend::EnumerateInterfaces() {
  lastOpenFailure_.reset();
  std::optional<std::vector<std::string>> names = ListHidrawNames(sysRoot_);
  if (names) {
    for (std::string& name : *names) {
      std::string path = devRoot_;
      path += '/';
      path += name;
      name = std::move(path);
    }
  }
  return names;
}

std::unique_ptr<HidQueryHandle> LinuxHidBackend::OpenForQuery(const std::string& path) {
  const std::string prefix = devRoot_ + "/";
  if (!path.starts_with(prefix)) {
    return nullptr;
  }
  std::optional<HidrawSysfsEntry> entry = LocateHidraw(sysRoot_, path.substr(prefix.size()));
  if (!entry) {
    return nullptr;
  }
  return std::make_unique<HidrawQueryHandle>(std::move(*entry));
}

HidUnitIdentity LinuxHidBackend::UnitIdentity(const std::string& path) {
  const std::string prefix = devRoot_ + "/";
  if (!path.starts_with(prefix)) {
    return {};
  }
  const std::optional<HidrawSysfsEntry> entry = LocateHidraw(sysRoot_, path.substr(prefix.size()));
  return entry ? ReadUnitIdentity(*entry) : HidUnitIdentity{};
}

std::unique_ptr<HidHandle> LinuxHidBackend::OpenForRead(const std::string& path) {
  // Non-blocking: the read waits in poll(), where a cancel can end it.
  return Open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK);
}

std::unique_ptr<HidHandle> LinuxHidBackend::OpenForWrite(const std::string& path) {
  return Open(path, O_RDWR | O_CLOEXEC);
}

std::uint32_t LinuxHidBackend::InvalidHandleError() const { return EBADF; }

std::unique_ptr<HidHandle> LinuxHidBackend::Open(const std::string& path, int flags) {
  // Before the node: a unit restarting under another copy's update is that copy's, though its
  // new node is free until that copy opens it.
  if (!unitLocks_.Take(UnitIdentity(path))) {
    lastOpenFailure_ = HidOpenFailure{path, HidOpenRefusal::kHeld, 0};
    Trace("open %s: its unit is held by another program", path.c_str());
    return nullptr;
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  // Two updaters interleaving their slices break the adapter's image 0, so one copy at a time
  // holds the node. The link opens the reading end first: a copy that finds the node held
  // never reads an answer meant for the other, and without both ends it sends nothing.
  std::shared_ptr<void> hold;
  if (fd >= 0) {
    hold = locks_.Acquire(fd);
    if (hold == nullptr) {
      ::close(fd);
      fd = -1;
      errno = EWOULDBLOCK;
    }
  }
  std::unique_ptr<HidrawHandle> handle = fd >= 0 ? HidrawHandle::Adopt(fd) : nullptr;
  if (handle == nullptr) {
    const int error = errno;
    lastOpenFailure_ = HidOpenFailure{path, RefusalOf(error), static_cast<std::uint32_t>(error)};
    Trace("open %s failed: errno %d (%s)", path.c_str(), error,
          std::generic_category().message(error).c_str());
  } else {
    handle->HoldWhileOpen(std::move(hold));
  }
  return handle;
}

}  // namespace quellmark
