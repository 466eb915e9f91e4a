#pragma once

#include <functional>
#include <memory>

namespace quellmark {

// The user's request to stop (Ctrl-C, and on Linux SIGTERM and SIGHUP; on Windows Ctrl-Break
// and the console window closing) arrives on a thread of its own instead of killing the program
// wherever it stands: an update in progress must stop between two requests and tell the user
// what is left to do. On Linux SIGPIPE is ignored for good, as a log nobody reads must not stop
// an update either.
//
// Make it before any other thread (Linux: the blocked signals are inherited by threads started
// after). Until a handler is set, a stop request ends the program at once (nothing has begun).
// A signal the program was started with ignored stays ignored.
class SignalWatch {
 public:
  SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch();

  // Called on the watching thread with the signal's number, once per request. Setting another
  // handler (or none) waits until a call in progress has returned.
  void SetHandler(std::function<void(int)> handler);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quellmark
