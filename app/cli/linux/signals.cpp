#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

#include "app/cli/run_endings.h"
#include "app/cli/signal_watch.h"

namespace quellmark {
namespace {

// Wakes the watching thread when the program ends; never sent from outside.
constexpr int kStopWatching = SIGUSR2;

// The signals this program answers, less those it was started with ignored (nohup, a shell's
// background job): Linux hands even an ignored signal to sigwait while it is blocked.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signo, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
      sigaddset(&set, signo);
    }
  }
  sigaddset(&set, kStopWatching);
  return set;
}

}  // namespace

struct SignalWatch::Impl {
  void Watch() {
    for (;;) {
      int signo = 0;
      if (::sigwait(&watched, &signo) != 0) {
        continue;
      }
      if (signo == kStopWatching) {
        return;
      }
      const std::lock_guard<std::mutex> lock(mutex);
      if (!handler) {
        ::_exit(ExitCodeOf(Ending::kInterrupted, signo));
      }
      handler(signo);
    }
  }

  const sigset_t watched = WatchedSignals();
  std::mutex mutex;
  std::function<void(int)> handler;
  std::thread thread;
};

SignalWatch::SignalWatch() : impl_(std::make_unique<Impl>()) {
  ::signal(SIGPIPE, SIG_IGN);
  ::pthread_sigmask(SIG_BLOCK, &impl_->watched, nullptr);
  impl_->thread = std::thread([impl = impl_.get()] { impl->Watch(); });
}

SignalWatch::~SignalWatch() {
  ::pthread_kill(impl_->thread.native_handle(), kStopWatching);
  impl_->thread.join();
}

void SignalWatch::SetHandler(std::function<void(int)> handler) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

}  // namespace quellmark
