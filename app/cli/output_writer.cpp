#include "app/cli/output_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quellmark {

OutputWriter::OutputWriter(std::string program, int outFd, int errFd)
    : program_(std::move(program)), outFd_(outFd), errFd_(errFd), thread_([this] { Run(); }) {}

OutputWriter::~OutputWriter() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void OutputWriter::Out(std::string text) { Queue(Target::kOut, std::move(text)); }
void OutputWriter::Err(std::string text) { Queue(Target::kErr, std::move(text)); }
void OutputWriter::Bar(std::string text) { Queue(Target::kBar, std::move(text)); }

void OutputWriter::Queue(Target target, std::string text) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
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
  changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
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
    WriteAll(errFd_, item.text, error);
    return;
  }
  if (outLost_ || WriteAll(outFd_, item.text, error)) {
    return;
  }
  outLost_ = true;
  WriteAll(errFd_,
           program_ + ": the message log can no longer be written to stdout (" +
               std::generic_category().message(error) +
               "); the rest of it is lost, the update goes on\n",
           error);
}

bool OutputWriter::WriteAll(int fd, const std::string& text, int& error) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor shared with a program that made it non-blocking: wait until it drains.
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, -1);
      continue;
    }
    error = errno;
    return false;
  }
  return true;
}

}  // namespace quellmark
