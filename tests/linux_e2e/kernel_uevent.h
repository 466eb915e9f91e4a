#pragma once

#include <string>
#include <vector>

namespace quellmark::e2e {

// Sends uevents through the kernel: a message to netlink port 0 comes back to every listener
// of the uevent group as the kernel's own (sender port 0, SEQNUM added), and only within the
// caller's network namespace. Each is followed by the copy udevd would send once its rules had
// run, on the "udev" group in libudev's own format: listeners that take devices from udevd
// (Wine's HID bus among them) hear only that one. Needs CAP_SYS_ADMIN over that namespace.
//
// Thread: one at a time.
class KernelUevent {
 public:
  KernelUevent() = default;
  ~KernelUevent();
  KernelUevent(const KernelUevent&) = delete;
  KernelUevent& operator=(const KernelUevent&) = delete;

  // Returns an empty string or what failed.
  std::string Open();
  // `action` ("add", "remove") of the device at `devpath` (below /sys), with SUBSYSTEM and the
  // further KEY=VALUE fields given (DEVTYPE among them when the device has one). Waits for the
  // kernel's acknowledgement, then sends udevd's copy; returns an empty string or what failed.
  std::string Send(const std::string& action, const std::string& devpath,
                   const std::string& subsystem, const std::vector<std::string>& fields) const;

 private:
  std::string SendUdevCopy(const std::string& action, const std::string& devpath,
                           const std::string& subsystem,
                           const std::vector<std::string>& fields) const;

  int fd_ = -1;
  mutable unsigned udevSequence_ = 0;
};

}  // namespace quellmark::e2e
