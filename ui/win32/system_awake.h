#pragma once

namespace quellmark {

// The calling thread's request that the system stay awake: continuous, so it holds until it is
// given back rather than until the next idle check, and for the system only (the display may
// still go dark; an update does not need it). Both programs hold it for the span of an update.
//
// Thread: Hold and Release on one thread that outlives the span; Windows ties the request to
// the thread that made it. Either may be called again; the destructor gives back a request
// still held.
class SystemAwake {
 public:
  SystemAwake() = default;
  SystemAwake(const SystemAwake&) = delete;
  SystemAwake& operator=(const SystemAwake&) = delete;
  ~SystemAwake() { Release(); }

  // False when the system refused the request; nothing is then held.
  bool Hold();
  void Release();
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace quellmark
