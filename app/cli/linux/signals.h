#pragma once

#include <signal.h>

#include <functional>
#include <mutex>
#include <thread>

namespace quellmark {

// Ctrl-C, SIGTERM and SIGHUP arrive on a thread of their own instead of killing the program
// wherever it stands: an update in progress must stop between two requests and tell the user
// what is left to do. SIGPIPE is ignored for good, as a log nobody reads must not stop an
// update either.
//
// Make it before any other thread: the blocked signals are inherited by threads started
// after. Until a handler is set, a signal ends the program at once (nothing has begun). A
// signal the program was started with ignored stays ignored.
class SignalWatch {
 public:
  SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch();

  // Called on the watching thread with the signal's number, once per signal.
  void SetHandler(std::function<void(int)> handler);

 private:
  void Watch();

  const sigset_t watched_;
  std::mutex mutex_;
  std::function<void(int)> handler_;
  std::thread thread_;
};

// The exit status a shell gives a program the signal ended: 128 + its number.
int ExitCodeForSignal(int signo);

}  // namespace quellmark
