#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <utility>

namespace quellmark {

// The exclusive flock that makes one copy of the tool at a time the adapter's updater. Every
// opening of a node by this program shares one lock, held while any of them is open: the
// link opens a node again while its earlier handles are still being retired, and a second
// flock by the same program would find the node held by itself.
//
// Thread: the backend's (opens happen there); the returned holds may be dropped on any thread.
class NodeLocks {
 public:
  // The hold on the node `fd` is open on, taken now or shared with an opening still alive.
  // nullptr with errno EWOULDBLOCK when another process holds the node. A node that cannot be
  // locked at all (any other flock failure) is given a hold all the same: it stays as usable
  // as it was before there was a lock.
  std::shared_ptr<void> Acquire(int fd);

 private:
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<void>> held_;
};

}  // namespace quellmark
