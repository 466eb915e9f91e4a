#include "hid/linux/node_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quellmark {
namespace {

// A descriptor of its own on the node's open file: the lock lives until it and the handle
// that took it are both closed.
struct Hold {
  explicit Hold(int ownFd) : fd(ownFd) {}
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() { ::close(fd); }
  const int fd;
};

}  // namespace

std::shared_ptr<void> NodeLocks::Acquire(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return std::make_shared<int>(0);  // nothing to key a lock on; the open itself succeeded
  }
  const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
  if (std::shared_ptr<void> alive = held_[key].lock()) {
    return alive;
  }
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    return std::make_shared<int>(0);
  }
  auto hold = std::make_shared<Hold>(own);
  if (::flock(own, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    held_.erase(key);
    errno = EWOULDBLOCK;
    return nullptr;
  }
  std::erase_if(held_, [](const auto& entry) { return entry.second.expired(); });
  held_[key] = hold;
  return hold;
}

}  // namespace quellmark
