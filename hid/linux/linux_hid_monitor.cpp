#include "hid/linux/linux_hid_monitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "hid/linux/hidraw_uevent.h"

namespace quellmark {

// What the monitor thread owns while it runs. libudev objects are not thread-safe: they are
// made before the thread starts and freed after it has been joined.
struct LinuxHidMonitor::Listener {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  int stopFd = -1;

  ~Listener() {
    if (stopFd >= 0) {
      ::close(stopFd);
    }
    if (monitor != nullptr) {
      udev_monitor_unref(monitor);
    }
    if (context != nullptr) {
      udev_unref(context);
    }
  }
};

LinuxHidMonitor::LinuxHidMonitor(TaskRunner& ui, std::string devRoot, ChangeCallback onChange)
    : ui_(ui), devRoot_(std::move(devRoot)), onChange_(std::move(onChange)) {}

LinuxHidMonitor::~LinuxHidMonitor() { Stop(); }

bool LinuxHidMonitor::Start(std::string& whyNot) {
  if (thread_.joinable()) {
    return true;
  }
  auto listener = std::make_unique<Listener>();
  auto fail = [&](const char* step) {
    const int error = errno;
    whyNot = std::string("cannot listen to device events (") + step +
             "): " + std::generic_category().message(error);
    return false;
  };
  listener->context = udev_new();
  if (listener->context == nullptr) {
    return fail("udev_new");
  }
  // "kernel": the kernel's own events, which need no udev daemon (containers often have none).
  listener->monitor = udev_monitor_new_from_netlink(listener->context, "kernel");
  if (listener->monitor == nullptr) {
    return fail("netlink socket");
  }
  // These two answer a negative errno rather than setting errno.
  int r = udev_monitor_filter_add_match_subsystem_devtype(listener->monitor, "hidraw", nullptr);
  if (r >= 0) {
    r = udev_monitor_enable_receiving(listener->monitor);
  }
  if (r < 0) {
    errno = -r;
    return fail("subscribe");
  }
  listener->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listener->stopFd < 0) {
    return fail("eventfd");
  }
  listener_ = std::move(listener);
  alive_.Renew();
  thread_ = std::thread([this] { Run(); });
  return true;
}

void LinuxHidMonitor::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  alive_.Revoke();
  const std::uint64_t one = 1;
  while (::write(listener_->stopFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  listener_.reset();
}

void LinuxHidMonitor::Run() {
  const int monitorFd = udev_monitor_get_fd(listener_->monitor);
  for (;;) {
    pollfd fds[2] = {{listener_->stopFd, POLLIN, 0}, {monitorFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (fds[0].revents != 0 || (fds[1].revents & POLLNVAL) != 0) {
      return;
    }
    if (fds[1].revents == 0) {
      continue;
    }
    // Also on POLLERR alone: receiving is what clears a socket error (a lost-events overflow).
    // Null for a message libudev refused: not from the kernel, or another subsystem.
    udev_device* device = udev_monitor_receive_device(listener_->monitor);
    if (device == nullptr) {
      continue;
    }
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    if (node == nullptr) {
      node = udev_device_get_sysname(device);
    }
    std::optional<DeviceChange> change = action != nullptr && node != nullptr
                                             ? DecodeHidrawUevent(action, node, devRoot_)
                                             : std::nullopt;
    udev_device_unref(device);
    if (change) {
      ui_.Post(alive_.Guard([onChange = onChange_, c = std::move(*change)] { onChange(c); }));
    }
  }
}

}  // namespace quellmark
