// hidraw-probe: checks the fake device the way a hidraw user meets it, so that the end-to-end
// tests rest on a fixture that behaves like the kernel. It listens for kernel uevents (saying
// "watching for adapters" on stderr once it does, as the Linux program does), then expects the
// adapter to be plugged: reads its identity through the ioctls and sysfs, exchanges status
// requests (also with a read blocked on another thread, and with O_NONBLOCK and poll), checks
// that a signal ends a blocked read, restarts the adapter into its boot loader and checks what
// an unplugged handle does, and talks to the adapter again once it is back.
// Exit status 0 when all of it holds; 1 with the first difference on stderr.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <linux/netlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/isp_report.h"

namespace {

using quellmark::IspReport;
using Fields = std::map<std::string, std::string>;
constexpr int kWaitMs = 10000;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "hidraw-probe: FAIL: %s\n", what.c_str());
  std::exit(1);
}

void Expect(bool ok, const std::string& what) {
  if (!ok) {
    Fail(what + (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : ""));
  }
  errno = 0;
}

// The next hidraw uevent from the kernel; other subsystems' events are passed over.
Fields NextHidrawEvent(int sock) {
  for (;;) {
    pollfd pfd{sock, POLLIN, 0};
    Expect(::poll(&pfd, 1, kWaitMs) == 1, "no uevent within 10 s");
    char buf[4096];
    sockaddr_nl from{};
    iovec iov{buf, sizeof buf - 1};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(sock, &msg, 0);
    Expect(got > 0, "uevent recvmsg");
    Expect(from.nl_pid == 0, "a uevent whose sender is not the kernel");
    Fields fields;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string field(buf + at);
      at += field.size() + 1;
      if (const auto eq = field.find('='); eq != std::string::npos) {
        fields[field.substr(0, eq)] = field.substr(eq + 1);
      }
    }
    if (fields["SUBSYSTEM"] == "hidraw") {
      Expect(!fields["SEQNUM"].empty(), "a uevent without SEQNUM");
      return fields;
    }
  }
}

IspReport Request(std::uint8_t command) {
  IspReport report{};
  report[0] = quellmark::kReportId;
  report[1] = 3;
  report[2] = quellmark::kSignature0;
  report[3] = quellmark::kSignature1;
  report[4] = command;
  report[63] = quellmark::kTrailer;
  return report;
}

void Send(int fd, std::uint8_t command) {
  const IspReport report = Request(command);
  Expect(::write(fd, report.data(), report.size()) == 64, "a 64-byte write");
}

void ExpectReply(int fd, std::uint8_t command) {
  IspReport reply{};
  Expect(::read(fd, reply.data(), reply.size()) == 64, "a 64-byte read");
  Expect(reply[0] == quellmark::kReportId, "the report id first");
  Expect(quellmark::IsValidReply(reply) && reply[1] == command, "the reply to the request");
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Until thread `tid` of this process sleeps in read(2) on `fd`. What is meant to meet a blocked
// read (a write, a signal) must not come before the read has begun, however slow the machine;
// the kernel shows a task's system call only while the task is not running.
void AwaitBlockedRead(pid_t tid, int fd) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%ld 0x%x ", static_cast<long>(SYS_read),
                static_cast<unsigned>(fd));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!ReadText(path).starts_with(prefix)) {
    Expect(std::chrono::steady_clock::now() < deadline, "the reader never waited in read");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int OpenNode(const Fields& event) {
  const std::string node = "/dev/" + event.at("DEVNAME");
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  Expect(fd >= 0, "open " + node);
  return fd;
}

void CheckIdentity(int fd, const Fields& event) {
  hidraw_devinfo info{};
  Expect(::ioctl(fd, HIDIOCGRAWINFO, &info) == 0, "HIDIOCGRAWINFO");
  Expect(info.bustype == BUS_USB && static_cast<std::uint16_t>(info.vendor) == 0x10C4 &&
             static_cast<std::uint16_t>(info.product) == 0xF402,
         "bus, vendor and product");
  int size = 0;
  Expect(::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size == 28, "HIDIOCGRDESCSIZE 28");
  hidraw_report_descriptor descriptor{};
  descriptor.size = static_cast<std::uint32_t>(size);
  Expect(::ioctl(fd, HIDIOCGRDESC, &descriptor) == 0, "HIDIOCGRDESC");
  const std::string sysDevice = "/sys/class/hidraw/" + event.at("DEVNAME") + "/device";
  Expect(std::string(descriptor.value, descriptor.value + size) ==
             ReadText(sysDevice + "/report_descriptor"),
         "the descriptor of the ioctl and of sysfs agree");
  Expect(descriptor.value[0] == 0x06 && descriptor.value[1] == 0x00 && descriptor.value[2] == 0xFF,
         "vendor usage page 0xFF00");
  Expect(
      ReadText(sysDevice + "/uevent").find("HID_ID=0003:000010C4:0000F402\n") != std::string::npos,
      "HID_ID in the HID device's uevent");
  Expect(ReadText(sysDevice + "/../../bcdDevice") == "0100\n", "bcdDevice of the USB device");
  Expect(
      ReadText("/sys" + event.at("DEVPATH") + "/uevent").find("DEVNAME=" + event.at("DEVNAME")) !=
          std::string::npos,
      "DEVPATH names the hidraw device");
}

void CheckTransfers(int fd) {
  Send(fd, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
  ExpectReply(fd, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_STATUS);

  // A write must get through while another thread waits in read.
  std::promise<pid_t> readerId;
  auto reader = std::async(std::launch::async, [fd, &readerId] {
    readerId.set_value(::gettid());
    ExpectReply(fd, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_VERSION);
  });
  AwaitBlockedRead(readerId.get_future().get(), fd);
  Send(fd, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_VERSION);
  Expect(reader.wait_for(std::chrono::seconds(5)) == std::future_status::ready,
         "a write while a read waits");
  reader.get();

  Expect(::fcntl(fd, F_SETFL, O_NONBLOCK) == 0, "O_NONBLOCK");
  IspReport scratch{};
  Expect(::read(fd, scratch.data(), scratch.size()) < 0 && errno == EAGAIN, "EAGAIN when empty");
  errno = 0;
  Send(fd, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
  pollfd pfd{fd, POLLIN, 0};
  Expect(::poll(&pfd, 1, kWaitMs) == 1 && (pfd.revents & POLLIN) != 0, "poll says POLLIN");
  ExpectReply(fd, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
  Expect(::fcntl(fd, F_SETFL, 0) == 0, "blocking again");
  // A short read takes the start of one report and drops the rest.
  Send(fd, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
  Expect(::read(fd, scratch.data(), 10) == 10 && scratch[0] == quellmark::kReportId,
         "a 10-byte read of a report");
  Send(fd, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_VERSION);
  ExpectReply(fd, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_VERSION);
  Expect(::write(fd, scratch.data(), 1) < 0 && errno == EINVAL, "EINVAL for a 1-byte write");
  errno = 0;
}

void OnSignal(int /*signal*/) {}

// A signal must end a read that waits, or a program could never stop its reader.
void CheckInterruptedRead(int fd) {
  struct sigaction action {};
  action.sa_handler = &OnSignal;  // without SA_RESTART
  ::sigaction(SIGUSR1, &action, nullptr);
  std::promise<std::pair<pthread_t, pid_t>> self;
  auto reader = std::async(std::launch::async, [fd, &self] {
    self.set_value({::pthread_self(), ::gettid()});
    IspReport report{};
    return ::read(fd, report.data(), report.size()) < 0 && errno == EINTR;
  });
  const auto [thread, tid] = self.get_future().get();
  AwaitBlockedRead(tid, fd);
  ::pthread_kill(thread, SIGUSR1);
  Expect(reader.wait_for(std::chrono::seconds(5)) == std::future_status::ready,
         "a signal ends a blocked read");
  Expect(reader.get(), "the blocked read ends with EINTR");
}

void CheckUnplugged(int fd) {
  IspReport report = Request(quellmark::USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
  Expect(::read(fd, report.data(), report.size()) < 0 && errno == EIO, "EIO reading when gone");
  errno = 0;
  Expect(::write(fd, report.data(), report.size()) < 0 && errno == ENODEV,
         "ENODEV writing when gone");
  errno = 0;
  pollfd pfd{fd, POLLIN, 0};
  Expect(::poll(&pfd, 1, 0) == 1 && (pfd.revents & (POLLERR | POLLHUP)) == (POLLERR | POLLHUP),
         "poll says ERR|HUP when gone");
}

}  // namespace

int main() {
  const int sock = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  sockaddr_nl group{};
  group.nl_family = AF_NETLINK;
  group.nl_groups = 1;
  Expect(sock >= 0 && ::bind(sock, reinterpret_cast<const sockaddr*>(&group), sizeof group) == 0,
         "uevent socket");
  std::fputs("hidraw-probe: watching for adapters\n", stderr);

  Fields added = NextHidrawEvent(sock);
  Expect(added["ACTION"] == "add" && added["MAJOR"] == "247", "an add uevent with MAJOR");
  const int fd = OpenNode(added);
  struct stat st {};
  Expect(::fstat(fd, &st) == 0, "fstat");
  CheckIdentity(fd, added);
  CheckTransfers(fd);
  CheckInterruptedRead(fd);

  // The restart into the boot loader is an unplug and a new plug.
  Send(fd, quellmark::USBUID_ISP_EFM8_CMD_JUMP_ISP);
  const Fields removed = NextHidrawEvent(sock);
  Expect(removed.at("ACTION") == "remove" && removed.at("DEVPATH") == added["DEVPATH"],
         "a remove uevent for the same device");
  CheckUnplugged(fd);
  Expect(::access(("/dev/" + added["DEVNAME"]).c_str(), F_OK) != 0, "the node is gone");
  errno = 0;
  ::close(fd);

  const Fields again = NextHidrawEvent(sock);
  Expect(again.at("ACTION") == "add" && again.at("DEVPATH") != added["DEVPATH"],
         "an add uevent for a new device");
  const int fd2 = OpenNode(again);
  CheckIdentity(fd2, again);
  Send(fd2, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
  ExpectReply(fd2, quellmark::USBUID_ISP_EFM8_CMD_DEVICE_STATUS);
  ::close(fd2);
  std::puts("hidraw-probe: ok");
  return 0;
}
