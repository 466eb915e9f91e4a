#include "app/cli/linux/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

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

int ExitCodeForSignal(int signo) { return 128 + signo; }

SignalWatch::SignalWatch() : watched_(WatchedSignals()) {
  ::signal(SIGPIPE, SIG_IGN);
  ::pthread_sigmask(SIG_BLOCK, &watched_, nullptr);
  thread_ = std::thread([this] { Watch(); });
}

SignalWatch::~SignalWatch() {
  ::pthread_kill(thread_.native_handle(), kStopWatching);
  thread_.join();
}

void SignalWatch::SetHandler(std::function<void(int)> handler) {
  const std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void SignalWatch::Watch() {
  for (;;) {
    int signo = 0;
    if (::sigwait(&watched_, &signo) != 0) {
      continue;
    }
    if (signo == kStopWatching) {
      return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!handler_) {
      ::_exit(ExitCodeForSignal(signo));
    }
    handler_(signo);
  }
}

}  // namespace quellmark
