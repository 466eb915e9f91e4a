#include "tests/linux_e2e/kernel_uevent.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text_format.h"

namespace quellmark::e2e {

KernelUevent::~KernelUevent() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::string KernelUevent::Open() {
  fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd_ < 0) {
    return FormatText("uevent socket: %s", std::strerror(errno));
  }
  sockaddr_nl self{};
  self.nl_family = AF_NETLINK;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
    return FormatText("uevent socket bind: %s", std::strerror(errno));
  }
  timeval timeout{5, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return {};
}

std::string KernelUevent::Send(const std::string& action, const std::string& devpath,
                               const std::string& subsystem,
                               const std::vector<std::string>& fields) const {
  // The kernel's own layout: "ACTION@DEVPATH", then KEY=VALUE, each ending in a NUL.
  std::string payload = action + "@" + devpath;
  payload.push_back('\0');
  for (const std::string& field : std::vector<std::string>{"ACTION=" + action, "DEVPATH=" + devpath,
                                                           "SUBSYSTEM=" + subsystem}) {
    payload += field;
    payload.push_back('\0');
  }
  for (const std::string& field : fields) {
    payload += field;
    payload.push_back('\0');
  }

  nlmsghdr header{};
  header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(payload.size()));
  header.nlmsg_type = NLMSG_MIN_TYPE;
  header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  header.nlmsg_seq = 1;
  std::string message(NLMSG_HDRLEN, '\0');
  std::memcpy(message.data(), &header, sizeof header);
  message += payload;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;  // port 0, no group: to the kernel
  if (::sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return FormatText("uevent %s %s: %s", action.c_str(), devpath.c_str(), std::strerror(errno));
  }
  alignas(nlmsghdr) char reply[256];
  const ssize_t got = ::recv(fd_, reply, sizeof reply, 0);
  if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
    return FormatText("uevent %s %s: no acknowledgement", action.c_str(), devpath.c_str());
  }
  nlmsgerr ack{};
  std::memcpy(&ack, reply + NLMSG_HDRLEN, sizeof ack);
  if (ack.error != 0) {
    return FormatText("uevent %s %s: %s", action.c_str(), devpath.c_str(),
                      std::strerror(-ack.error));
  }
  return {};
}

}  // namespace quellmark::e2e
