#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "base/ring_queue.h"
#include "base/task_runner.h"

namespace quellmark {

// The UI thread's loop for the programs without a window system (and for tests): posted tasks
// in FIFO order, plus one-shot timers. Everything that touches engine state runs inside it.
//
// With a virtual clock nothing ever sleeps: when no task is ready the clock jumps to the next
// timer's deadline, so an 8-second detection timer costs no real time and every run is
// reproducible; while another thread has announced a post (ExpectPost) the virtual clock waits
// for it. With the real clock the loop waits for the deadline or a post.
class EventLoop final : public TaskRunner {
 public:
  enum class ClockKind { kReal, kVirtual };

  explicit EventLoop(ClockKind clock);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // TaskRunner
  void Post(Task task) override;
  TimerId CallAfter(Duration delay, Task task) override;
  void Cancel(TimerId id) override;
  std::shared_ptr<void> ExpectPost() override;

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
  std::optional<Duration> Clock() const override { return Now(); }
  bool HasPendingWork() const;

 private:
  bool RunUntil(bool bounded, Duration limit);
  bool TakeReadyTask(Task& task);
  bool TakeDueTimer(Task& task);
  // Virtual clock: true when posted work has arrived since the loop last looked, or after
  // waiting for an announced post; false when nothing is on its way.
  bool WaitForExpectedPosts();

  const ClockKind clock_;
  const std::chrono::steady_clock::time_point start_;
  Duration virtualNow_{0};
  mutable std::mutex mutex_;  // guards posted_ and quit_; Post may come from other threads
  std::condition_variable wake_;
  RingQueue<Task> posted_;
  bool quit_ = false;
  int expected_ = 0;  // live ExpectPost tokens
  // Loop-thread only. Keyed by (deadline, id) so equal deadlines fire in arming order.
  using TimerMap = std::map<std::pair<Duration, TimerId>, Task>;
  TimerMap timers_;
  // Nodes of timers that fired or were cancelled, reused by the next CallAfter: a bound
  // re-armed on every answer of a transfer then allocates nothing.
  void KeepSpare(TimerMap::node_type node);
  std::array<TimerMap::node_type, 4> spareTimers_;
  std::size_t spareCount_ = 0;
  TimerId nextTimer_ = 1;
};

}  // namespace quellmark
