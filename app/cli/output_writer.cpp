/*
 * Queues text and writes it to two descriptors on one thread, so a slow descriptor delays that
 * thread and not those who queue. Queue() adds at the back and Run() takes from the front; log
 * text may first wait in held_, which the writing thread never looks at. One condition variable
 * wakes both the writing thread and those waiting in a flush, hence notify_all().
 */
#include "app/cli/output_writer.h"

#include "app/cli/console_platform.h"

#include <system_error>
#include <utility>

namespace quellmark {

// thread_ is declared last, so the mutex, the queue and the flags exist before Run() starts using
// them.
OutputWriter::OutputWriter(std::string program, int outFd, int errFd)
    : program_(std::move(program)), outFd_(outFd), errFd_(errFd), thread_([this] { Run(); }) {}

OutputWriter::~OutputWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Run() returns only on an empty queue, so queued texts are still written before the join
    // ends; texts left in held_ are not.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void OutputWriter::Out(std::string text) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (holding_) {
      held_.push_back(std::move(text));
      return;
    }
  }
  Queue(Target::kOut, std::move(text));
}

void OutputWriter::HoldOut() {
  const std::lock_guard<std::mutex> lock(mutex_);
  holding_ = true;
}

// Leaves holding_ as it is, so during a hold later texts for stdout are kept back again.
void OutputWriter::ReleaseHeldOut() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::string& text : held_) {
      queue_.push_back(Item{Target::kOut, std::move(text)});
    }
    held_.clear();
  }
  changed_.notify_all();
}

std::size_t OutputWriter::EndHold(bool keep) {
  std::size_t dropped = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    if (!keep) {
      dropped = held_.size();
      held_.clear();
    }
  }
  ReleaseHeldOut();
  return dropped;
}
void OutputWriter::Err(std::string text) { Queue(Target::kErr, std::move(text)); }
void OutputWriter::Bar(std::string text) { Queue(Target::kBar, std::move(text)); }

void OutputWriter::Queue(Target target, std::string text) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Only the last waiting item is replaced: drawings of 10% and 20% in a row leave just 20%, but
    // with an error text between them both stay.
    if (target == Target::kBar && !queue_.empty() && queue_.back().target == Target::kBar) {
      queue_.back().text = std::move(text);
    } else {
      queue_.push_back(Item{target, std::move(text)});
    }
  }
  changed_.notify_all();
}

void OutputWriter::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough: Run() takes an item off before writing it, and writing_ covers
  // that gap.
  changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

bool OutputWriter::FlushFor(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, bound, [this] { return queue_.empty() && !writing_; });
}

bool OutputWriter::OutLost() {
  Flush();
  const std::lock_guard<std::mutex> lock(mutex_);
  return outLost_;
}

void OutputWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) {
      return;  // stopping, and everything queued is out
    }
    const Item item = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    lock.unlock();
    Write(item);
    lock.lock();
    writing_ = false;
    changed_.notify_all();
  }
}

void OutputWriter::Write(const Item& item) {
  int error = 0;
  if (item.target != Target::kOut) {
    // Nowhere left to report a stderr that refuses.
    WriteAllTo(errFd_, item.text, error);
    return;
  }
  if (outLost_ || WriteAllTo(outFd_, item.text, error)) {
    return;
  }
  // From here on log text is dropped without trying outFd_. The message below is built before the
  // call reuses error, so it names stdout's failure.
  outLost_ = true;
  WriteAllTo(errFd_,
             program_ + ": the message log can no longer be written to stdout (" +
                 std::generic_category().message(error) +
                 "); the rest of it is lost, the update goes on\n",
             error);
}

}  // namespace quellmark
