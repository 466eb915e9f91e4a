/*
 * Injects a device event twice over one netlink socket: first as a request that the kernel
 * broadcasts itself, then as a multicast in libudev's format. Open must succeed before Send, since
 * both messages go out on the socket it leaves in fd_. Send builds the kernel's text payload,
 * waits for the acknowledgement and goes on to SendUdevCopy only when that reports no error, so a
 * refused event has no udev copy. Failures come back as text, and an empty string means success.
 */
#include "tests/linux_e2e/kernel_uevent.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <endian.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/text_format.h"

namespace quellmark::e2e {
namespace {

// udevd's multicast group, beside the kernel's (1).
constexpr std::uint32_t kUdevGroup = 2;
constexpr std::uint32_t kUdevMagic = 0xfeedcafe;

// libudev's message header. Magic and hashes are in network order: receivers filter on them
// in the kernel with a socket filter, which loads words big-endian.
struct UdevHeader {
  // Seven letters and the closing NUL fill this exactly. With the eight 32-bit fields after it the
  // struct is 40 bytes without padding, so it can be copied out whole.
  char prefix[8];
  std::uint32_t magic;
  std::uint32_t headerSize;
  std::uint32_t propertiesOffset;
  std::uint32_t propertiesLength;
  std::uint32_t subsystemHash;
  std::uint32_t devtypeHash;
  std::uint32_t tagBloomHigh;
  std::uint32_t tagBloomLow;
};

// MurmurHash2 with seed 0, the hash libudev's filters compare.
std::uint32_t MurmurHash2(const std::string& key) {
  constexpr std::uint32_t m = 0x5bd1e995;
  std::uint32_t h = static_cast<std::uint32_t>(key.size());
  std::size_t i = 0;
  // Whole 4-byte words are mixed first, copied with memcpy because the key's data need not be
  // aligned for a 32-bit load. A 10-character key gives two words and leaves i at 8.
  for (; i + 4 <= key.size(); i += 4) {
    std::uint32_t k = 0;
    std::memcpy(&k, key.data() + i, sizeof k);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
  }
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(key[at]));
  };
  // The 0 to 3 bytes left over are folded in from the highest down by falling through. For a
  // 10-character key the remainder is 2: byte 9 is shifted by 8, byte 8 goes in unshifted, then
  // one multiply closes the tail.
  switch (key.size() - i) {
    case 3:
      h ^= byte(i + 2) << 16;
      [[fallthrough]];
    case 2:
      h ^= byte(i + 1) << 8;
      [[fallthrough]];
    case 1:
      h ^= byte(i);
      h *= m;
      break;
    default:
      break;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

}  // namespace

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
  // Port 0 lets the kernel choose a free port for this socket, and with no groups set it hears no
  // broadcasts that could be mistaken for the acknowledgement.
  sockaddr_nl self{};
  self.nl_family = AF_NETLINK;
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
    return FormatText("uevent socket bind: %s", std::strerror(errno));
  }
  // Bounds the recv in Send to 5 seconds; when it runs out, recv returns -1 and Send reports a
  // missing acknowledgement.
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
  // Types below this one are netlink control messages, which the kernel skips without handling
  // their payload.
  header.nlmsg_type = NLMSG_MIN_TYPE;
  // With the ACK flag the kernel answers success too, as an nlmsgerr whose error is 0.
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
  // The cast keeps the comparison signed; otherwise a recv result of -1 would convert to a huge
  // unsigned value and pass as a full reply.
  if (got < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
    return FormatText("uevent %s %s: no acknowledgement", action.c_str(), devpath.c_str());
  }
  nlmsgerr ack{};
  std::memcpy(&ack, reply + NLMSG_HDRLEN, sizeof ack);
  // The kernel reports errors as negative errno values, so -EPERM is negated before strerror.
  if (ack.error != 0) {
    return FormatText("uevent %s %s: %s", action.c_str(), devpath.c_str(),
                      std::strerror(-ack.error));
  }
  return SendUdevCopy(action, devpath, subsystem, fields);
}

std::string KernelUevent::SendUdevCopy(const std::string& action, const std::string& devpath,
                                       const std::string& subsystem,
                                       const std::vector<std::string>& fields) const {
  std::string properties;
  std::string devtype;
  const auto add = [&properties](const std::string& field) {
    properties += field;
    properties.push_back('\0');
  };
  add("ACTION=" + action);
  add("DEVPATH=" + devpath);
  add("SUBSYSTEM=" + subsystem);
  for (const std::string& field : fields) {
    add(field);
    // Matches only at the start of the field; 8 is the length of "DEVTYPE=". If the field is
    // repeated, the last one is hashed.
    if (field.rfind("DEVTYPE=", 0) == 0) {
      devtype = field.substr(8);
    }
  }
  // Counted by this object from 1, separately from the SEQNUM the kernel adds to its own
  // broadcast.
  add(FormatText("SEQNUM=%u", ++udevSequence_));

  UdevHeader header{};
  std::memcpy(header.prefix, "libudev", 8);
  header.magic = htobe32(kUdevMagic);
  // Sizes and offsets stay in host order, unlike the magic and the hashes. The properties follow
  // the header directly, so both values are 40.
  header.headerSize = sizeof header;
  header.propertiesOffset = sizeof header;
  header.propertiesLength = static_cast<std::uint32_t>(properties.size());
  header.subsystemHash = htobe32(MurmurHash2(subsystem));
  header.devtypeHash = devtype.empty() ? 0 : htobe32(MurmurHash2(devtype));
  std::string message(sizeof header, '\0');
  std::memcpy(message.data(), &header, sizeof header);
  message += properties;

  sockaddr_nl group{};
  group.nl_family = AF_NETLINK;
  // nl_groups is a bit mask, in which group n is bit n - 1; the value 2 therefore selects group 2
  // alone.
  group.nl_groups = kUdevGroup;
  if (::sendto(fd_, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&group),
               sizeof group) < 0) {
    return FormatText("udev copy of %s %s: %s", action.c_str(), devpath.c_str(),
                      std::strerror(errno));
  }
  return {};
}

}  // namespace quellmark::e2e
