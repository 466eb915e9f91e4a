/*
 * Runs posted tasks and one-shot timers on one thread, by the steady clock or by a virtual one
 * that jumps between deadlines. Run and RunFor share RunUntil, which takes one ready task per
 * turn, looks again, and waits or moves the clock only when none is ready. Post, Quit and the
 * ExpectPost tokens change shared state under mutex_ and then notify wake_; the timers are touched
 * without the lock.
 */
#include "base/event_loop.h"

namespace quellmark {

EventLoop::EventLoop(ClockKind clock) : clock_(clock), start_(std::chrono::steady_clock::now()) {}

EventLoop::Duration EventLoop::Now() const {
  if (clock_ == ClockKind::kVirtual) {
    return virtualNow_;
  }
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start_);
}

void EventLoop::Post(Task task) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(task));
  }
  wake_.notify_one();
}

EventLoop::TimerId EventLoop::CallAfter(Duration delay, Task task) {
  const TimerId id = nextTimer_++;
  if (spareCount_ == 0) {
    timers_.emplace(std::make_pair(Now() + delay, id), std::move(task));
    return id;
  }
  TimerMap::node_type node = std::move(spareTimers_[--spareCount_]);
  // A key can be changed only while its node is outside the map, which is why spares are kept as
  // extracted nodes.
  node.key() = std::make_pair(Now() + delay, id);
  node.mapped() = std::move(task);
  timers_.insert(std::move(node));
  return id;
}

void EventLoop::Cancel(TimerId id) {
  // The map is ordered by deadline, so an id is found by scanning. An id that has fired or was
  // never given changes nothing.
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      KeepSpare(timers_.extract(it));
      return;
    }
  }
}

void EventLoop::KeepSpare(TimerMap::node_type node) {
  node.mapped() = nullptr;  // what the task holds goes now, not when the node is reused
  if (spareCount_ < spareTimers_.size()) {
    spareTimers_[spareCount_++] = std::move(node);
  }
}

std::shared_ptr<void> EventLoop::ExpectPost() {
  if (clock_ != ClockKind::kVirtual) {
    return nullptr;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++expected_;
  }
  // A shared_ptr made with a deleter runs it even for a null pointer, so the count drops when the
  // last copy goes, on whichever thread that is. The deleter uses this loop, which must outlive
  // the token.
  return std::shared_ptr<void>(nullptr, [this](void*) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      --expected_;
    }
    wake_.notify_one();
  });
}

bool EventLoop::WaitForExpectedPosts() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!posted_.empty() || quit_) {
    return true;  // arrived since the loop last looked
  }
  if (expected_ == 0) {
    return false;
  }
  // Also ends when the last token goes without a post; the caller then looks again, and the next
  // call returns false.
  wake_.wait(lock, [this] { return expected_ == 0 || !posted_.empty() || quit_; });
  return true;
}

void EventLoop::Quit() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
}

bool EventLoop::HasPendingWork() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return !posted_.empty() || !timers_.empty() || expected_ > 0;
}

bool EventLoop::TakeReadyTask(Task& task) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (posted_.empty()) {
    return false;
  }
  task = std::move(posted_.front());
  posted_.pop_front();
  return true;
}

bool EventLoop::TakeDueTimer(Task& task) {
  if (timers_.empty() || timers_.begin()->first.first > Now()) {
    return false;
  }
  TimerMap::node_type node = timers_.extract(timers_.begin());
  task = std::move(node.mapped());
  // The node is spare before the task runs, so a timer that arms itself again can reuse it.
  KeepSpare(std::move(node));
  return true;
}

void EventLoop::RunReady() {
  Task task;
  // Tasks posted by a running task are run in this same call, before due timers.
  while (TakeReadyTask(task) || TakeDueTimer(task)) {
    task();
  }
}

bool EventLoop::Run() { return RunUntil(false, Duration{0}); }

bool EventLoop::RunFor(Duration span) { return RunUntil(true, Now() + span); }

bool EventLoop::RunUntil(bool bounded, Duration limit) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Lets the loop run again after an earlier Quit().
    quit_ = false;
  }
  for (;;) {
    // Made anew each turn, so what a finished task holds is released before the loop waits.
    Task task;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) {
        return true;
      }
    }
    // Posted work first, in order; then timers whose deadline has come.
    if (TakeReadyTask(task) || TakeDueTimer(task)) {
      task();
      continue;
    }
    if (clock_ == ClockKind::kVirtual && WaitForExpectedPosts()) {
      continue;
    }
    const bool haveTimer = !timers_.empty();
    const Duration next = haveTimer ? timers_.begin()->first.first : Duration::max();
    // A timer exactly at the limit still runs: RunFor(3 s) begun at 5 s runs one due at 8 s,
    // leaves one due at 9 s, and puts the virtual clock at 8 s.
    if (bounded && (!haveTimer || next > limit)) {
      if (clock_ == ClockKind::kVirtual) {
        virtualNow_ = std::max(virtualNow_, limit);
        return false;
      }
      if (Now() >= limit) {
        return false;
      }
    }
    if (clock_ == ClockKind::kVirtual) {
      if (!haveTimer) {
        return false;  // idle for good: no thread has announced a post
      }
      virtualNow_ = next;
      continue;
    }
    // Real clock: sleep until the next deadline (or the bound), or until a post or Quit().
    std::unique_lock<std::mutex> lock(mutex_);
    if (!posted_.empty() || quit_) {
      continue;
    }
    if (!haveTimer && !bounded) {
      // No timer: only another thread can bring work. Wait for it.
      wake_.wait(lock, [this] { return !posted_.empty() || quit_; });
      continue;
    }
    const Duration until = bounded ? std::min(next, limit) : next;
    // A deadline already past gives a negative span, which returns at once; the next turn then
    // takes the due timer.
    wake_.wait_for(lock, until - Now(), [this] { return !posted_.empty() || quit_; });
  }
}

}  // namespace quellmark
