// The update's hold on sleep and shutdown, from logind: an inhibitor lock that lasts as long as
// its descriptor is open, so a program that dies takes its lock with it.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "app/cli/update_guard.h"
#include "base/trace.h"

namespace quellmark {

struct UpdateGuard::Impl {
  int fd = -1;
};

namespace {

// logind answers within milliseconds; polkit, asked whether this user may block, can take a
// moment to start. A bus that says nothing for longer than this is not worth the update's wait.
constexpr std::uint64_t kCallTimeoutUsec = 5'000'000;

using BusPtr = std::unique_ptr<sd_bus, decltype(&sd_bus_flush_close_unref)>;
using MessagePtr = std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>;

std::string Reason(int negativeErrno, const sd_bus_error* error) {
  if (error != nullptr && sd_bus_error_is_set(error) != 0 && error->message != nullptr) {
    return error->message;
  }
  return std::strerror(-negativeErrno);
}

// The inhibitor's descriptor, or -1 with the reason in `whyNot`.
int TakeInhibitor(std::string& whyNot) {
  sd_bus* rawBus = nullptr;
  int r = sd_bus_open_system(&rawBus);
  BusPtr bus(rawBus, &sd_bus_flush_close_unref);
  if (r < 0) {
    whyNot = "no system bus: " + Reason(r, nullptr);
    return -1;
  }
  sd_bus_message* rawCall = nullptr;
  r = sd_bus_message_new_method_call(bus.get(), &rawCall, "org.freedesktop.login1",
                                     "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     "Inhibit");
  MessagePtr call(rawCall, &sd_bus_message_unref);
  if (r >= 0) {
    r = sd_bus_message_append(call.get(), "ssss", "sleep:shutdown", "quellmark",
                              "Pelorix firmware update in progress", "block");
  }
  if (r < 0) {
    whyNot = "the request could not be built: " + Reason(r, nullptr);
    return -1;
  }
  sd_bus_error error{nullptr, nullptr, 0};  // what SD_BUS_ERROR_NULL spells as a C compound literal
  sd_bus_message* rawReply = nullptr;
  r = sd_bus_call(bus.get(), call.get(), kCallTimeoutUsec, &error, &rawReply);
  MessagePtr reply(rawReply, &sd_bus_message_unref);
  if (r < 0) {
    whyNot = Reason(r, &error);
    sd_bus_error_free(&error);
    return -1;
  }
  int lent = -1;
  r = sd_bus_message_read(reply.get(), "h", &lent);
  if (r < 0) {
    whyNot = "its answer carried no descriptor: " + Reason(r, nullptr);
    return -1;
  }
  // The reply owns the descriptor it carries and closes it with the reply; the lock needs one
  // of its own, closed on exec so that no program started later holds it on.
  const int fd = ::fcntl(lent, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    whyNot = std::string("its descriptor could not be kept: ") + std::strerror(errno);
  }
  return fd;
}

}  // namespace

UpdateGuard::UpdateGuard() : impl_(std::make_unique<Impl>()) {}

UpdateGuard::~UpdateGuard() { End(); }

void UpdateGuard::Begin() {
  if (impl_->fd >= 0) {
    return;
  }
  std::string whyNot;
  impl_->fd = TakeInhibitor(whyNot);
  if (impl_->fd < 0) {
    Trace("sleep and shutdown not held off during the update (logind: %s)", whyNot.c_str());
    return;
  }
  Trace("sleep and shutdown held off by logind until the update ends");
}

void UpdateGuard::End() {
  if (impl_->fd < 0) {
    return;
  }
  ::close(impl_->fd);
  impl_->fd = -1;
  Trace("sleep and shutdown no longer held off");
}

}  // namespace quellmark
