#include "hid/linux/hidraw_handle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <system_error>

#include "base/trace.h"

namespace quellmark {
namespace {

void TraceFailure(const char* what, int error) {
  Trace("hidraw %s failed: errno %d (%s)", what, error,
        std::generic_category().message(error).c_str());
}

}  // namespace

std::unique_ptr<HidrawHandle> HidrawHandle::Adopt(int deviceFd) {
  const int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (cancelFd < 0) {
    const int error = errno;
    ::close(deviceFd);
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<HidrawHandle>(new HidrawHandle(deviceFd, cancelFd));
}

HidrawHandle::~HidrawHandle() {
  ::close(deviceFd_);
  ::close(cancelFd_);
}

HidReadResult HidrawHandle::Read(std::span<std::uint8_t> buffer) {
  const std::size_t capacity =
      std::min<std::size_t>(buffer.size(), std::numeric_limits<std::uint16_t>::max());
  for (;;) {
    pollfd fds[2] = {{deviceFd_, POLLIN, 0}, {cancelFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int error = errno;
      TraceFailure("poll", error);
      return {HidReadStatus::kFailed, 0, nullptr, static_cast<std::uint32_t>(error)};
    }
    // The device first: a report that arrives together with a cancel is still delivered.
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t n = ::read(deviceFd_, buffer.data(), capacity);
      if (n >= 0) {
        return {HidReadStatus::kReport, static_cast<std::uint16_t>(n), nullptr};
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        continue;
      }
      const int error = errno;
      TraceFailure("read", error);
      if (error == EIO || error == ENODEV) {
        return {HidReadStatus::kGone, 0, nullptr};
      }
      return {HidReadStatus::kFailed, 0, nullptr, static_cast<std::uint32_t>(error)};
    }
    if ((fds[0].revents & POLLNVAL) != 0) {
      return {HidReadStatus::kFailed, 0, nullptr, EBADF};
    }
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
      return {HidReadStatus::kGone, 0, nullptr};
    }
    if ((fds[1].revents & POLLIN) != 0) {
      return {HidReadStatus::kCancelled, 0, nullptr};
    }
  }
}

HidWriteStart HidrawHandle::StartWrite(std::span<const std::uint8_t> report) {
  for (;;) {
    const ssize_t n = ::write(deviceFd_, report.data(), report.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      const int error = errno;
      TraceFailure("write", error);
      return {HidWriteStatus::kFailed, static_cast<std::uint32_t>(error)};
    }
    // hidraw sends a report whole or not at all; the rest of a partial write would go out as
    // a report of its own, so a short write is a failed one.
    if (static_cast<std::size_t>(n) != report.size()) {
      Trace("hidraw write sent %d of %d bytes", static_cast<int>(n),
            static_cast<int>(report.size()));
      return {HidWriteStatus::kFailed, static_cast<std::uint32_t>(EIO)};
    }
    return {HidWriteStatus::kDone, 0};
  }
}

void HidrawHandle::CancelIo() {
  // The counter only grows, so the eventfd stays readable; EAGAIN (counter at its limit) leaves
  // it readable too.
  const std::uint64_t one = 1;
  while (::write(cancelFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace quellmark
