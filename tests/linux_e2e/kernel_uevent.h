#pragma once

#include <string>
#include <vector>

namespace quellmark::e2e {

// Sends uevents through the kernel: a message to netlink port 0 comes back to every listener
// of the uevent group as the kernel's own (sender port 0, SEQNUM added), and only within the
// caller's network namespace. Needs CAP_SYS_ADMIN over that namespace.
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
  // further KEY=VALUE fields given. Waits for the kernel's acknowledgement; returns an empty
  // string or what failed.
  std::string Send(const std::string& action, const std::string& devpath,
                   const std::string& subsystem, const std::vector<std::string>& fields) const;

 private:
  int fd_ = -1;
};

}  // namespace quellmark::e2e
