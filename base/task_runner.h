#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quellmark {

// The one way onto the UI thread: posted tasks and one-shot timers. The event loop of the
// programs without a window implements it, and so does the Windows dialog's message queue.
class TaskRunner {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;
  using Duration = std::chrono::milliseconds;

  virtual ~TaskRunner() = default;
  // Any thread. The task runs on the UI thread after every task posted before it. A task still
  // queued when the runner is destroyed is destroyed without running.
  virtual void Post(Task task) = 0;
  // UI thread. Runs `task` once, `delay` from now, unless cancelled first.
  virtual TimerId CallAfter(Duration delay, Task task) = 0;
  virtual void Cancel(TimerId id) = 0;
  // UI thread. The time its timers count in, for a runner that tells it (the event loop: real
  // or virtual); nullopt from one that does not. A replay holds the program's waits to it.
  virtual std::optional<Duration> Clock() const { return std::nullopt; }

  // --- for the virtual clock only (with HidReadResult::transit, HidHandle::ReaderAttends) ---
  // Any thread. Announces work that another thread will post soon (a report on its way from a
  // reader): while the returned token lives, a runner with a virtual clock keeps its clock
  // still and waits for posts instead. Runners on real time return nullptr.
  virtual std::shared_ptr<void> ExpectPost() { return nullptr; }
};

}  // namespace quellmark
