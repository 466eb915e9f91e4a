#pragma once

#include <memory>
#include <utility>

namespace quellmark {

// Lets a task posted for an object find, when it runs, that the object has gone or stopped, so
// that the object never has to wait for the tasks already on their way to the UI thread.
//
// Thread: Revoke, Renew and the guarded tasks' runs on the UI thread; Guard from any thread,
// but not while Renew runs.
class AliveGuard {
 public:
  AliveGuard() = default;
  AliveGuard(const AliveGuard&) = delete;
  AliveGuard& operator=(const AliveGuard&) = delete;
  ~AliveGuard() { Revoke(); }

  // Every task guarded until now does nothing when it runs.
  void Revoke() { *alive_ = false; }
  // A new life after Revoke: tasks guarded from now on run again, the earlier ones still not.
  void Renew() { alive_ = std::make_shared<bool>(true); }

  // `task`, wrapped to run only while the guard has not been revoked. The wrapper owns `task`
  // and whatever it holds, so that is released whether it runs or not.
  template <typename Task>
  auto Guard(Task task) const {
    return [alive = alive_, task = std::move(task)]() mutable {
      if (*alive) {
        task();
      }
    };
  }

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quellmark
