#pragma once

#include <cassert>
#include <thread>

namespace quellmark {

// Holds an object to the one thread its contract names (the UI thread, for the engine and the
// link): the first checked call binds it to the calling thread, and every later one must come
// from there. Debug builds assert; release builds keep and check nothing, so a member of this
// type marked [[no_unique_address]] costs nothing.
class ThreadAffinity {
 public:
#ifdef NDEBUG
  void Check() {}
#else
  void Check() {
    const std::thread::id here = std::this_thread::get_id();
    if (owner_ == std::thread::id()) {
      owner_ = here;
    }
    assert(owner_ == here && "called off the thread that owns this object");
  }

 private:
  std::thread::id owner_;
#endif
};

}  // namespace quellmark
