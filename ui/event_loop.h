#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace quellmark {

// The UI thread's loop for the programs without a window system (and for tests): posted tasks
// in FIFO order, plus one-shot timers. Everything that touches engine state runs inside it.
//
// With a virtual clock nothing ever sleeps: when no task is ready the clock jumps to the next
// timer's deadline, so an 8-second detection timer costs no real time and every run is
// reproducible. With the real clock the loop waits for the deadline or a post.
class EventLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;
  using Duration = std::chrono::milliseconds;
  enum class ClockKind { kReal, kVirtual };

  explicit EventLoop(ClockKind clock);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Any thread. The task runs on the loop's thread after every task posted before it.
  void Post(Task task);
  // Loop thread. Runs `task` once, `delay` from now, unless cancelled first.
  TimerId CallAfter(Duration delay, Task task);
  void Cancel(TimerId id);

  // Runs tasks and timers until Quit() or until there is nothing left to run (no task and no
  // timer). Returns true when Quit() ended it.
  bool Run();
  // Like Run(), but stops once the clock would pass now + `span` (virtual clock: exactly
  // there). Returns true when Quit() ended it.
  bool RunFor(Duration span);
  // Runs the tasks that are ready now, without moving the clock or waiting.
  void RunReady();
  // Any thread: ends the current Run/RunFor after the task in progress.
  void Quit();

  // Time since the loop was made.
  Duration Now() const;
  bool HasPendingWork() const;

 private:
  bool RunUntil(bool bounded, Duration limit);
  bool TakeReadyTask(Task& task);
  bool TakeDueTimer(Task& task);

  const ClockKind clock_;
  const std::chrono::steady_clock::time_point start_;
  Duration virtualNow_{0};
  mutable std::mutex mutex_;  // guards posted_ and quit_; Post may come from other threads
  std::condition_variable wake_;
  std::deque<Task> posted_;
  bool quit_ = false;
  // Loop-thread only. Keyed by (deadline, id) so equal deadlines fire in arming order.
  std::map<std::pair<Duration, TimerId>, Task> timers_;
  TimerId nextTimer_ = 1;
};

}  // namespace quellmark
