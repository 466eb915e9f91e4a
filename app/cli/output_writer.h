#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace quellmark {

// Everything the program prints goes through here and is written on a thread of its own, so
// that a terminal that stops reading (Ctrl-S, a pager left waiting) or a slow pipe never holds
// up the exchange with the adapter. A log that can no longer be written (a closed pipe, a full
// disk) is dropped, said once on stderr, and the update goes on.
//
// Threads: any thread may queue; texts reach their file in the order queued. Flush() waits
// until everything queued so far has been written (or dropped). The destructor flushes.
class OutputWriter {
 public:
  OutputWriter(std::string program, int outFd, int errFd);
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;
  ~OutputWriter();

  void Out(std::string text);  // the message log
  void Err(std::string text);
  // The progress bar's drawing: a newer drawing replaces one still waiting right behind it, so
  // a stopped terminal does not pile up positions nobody will see.
  void Bar(std::string text);
  void Flush();
  // Flush(), waiting at most `bound`: for the end at once, when stdout may be stuck. True when
  // everything was written.
  bool FlushFor(std::chrono::milliseconds bound);
  // After Flush(): whether stdout refused some of what was queued for it.
  bool OutLost();
  // A replay's log waits until the recording has borne it out: from HoldOut() on, texts for
  // stdout are kept back; ReleaseHeldOut() queues those kept so far, EndHold() the rest (or,
  // `keep` false, drops them) and ends the hold. EndHold returns how many it dropped.
  void HoldOut();
  void ReleaseHeldOut();
  std::size_t EndHold(bool keep);

 private:
  enum class Target { kOut, kErr, kBar };
  struct Item {
    Target target;
    std::string text;
  };

  void Queue(Target target, std::string text);
  void Run();
  void Write(const Item& item);

  const std::string program_;
  const int outFd_;
  const int errFd_;
  bool outLost_ = false;  // writer thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool holding_ = false;
  std::deque<std::string> held_;
  bool writing_ = false;  // an item taken off the queue is being written
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quellmark
