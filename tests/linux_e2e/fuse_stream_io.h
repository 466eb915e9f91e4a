#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <mutex>
#include <set>

namespace quellmark::e2e {

// The session I/O of the fake hidraw file (installed with fuse_session_custom_io). libfuse
// 3.14 cannot ask for FOPEN_STREAM, and without it the kernel serialises read and write on one
// open file: a reader blocked for the next input report would hold up every write from
// another thread, and the tool would hang instead of failing. So the replies to FUSE_OPEN get
// the flag on their way to the kernel.
//
// Thread: Read() runs on the session thread; Writev() on any thread that replies or notifies.
class FuseStreamIo {
 public:
  ssize_t Read(int fd, void* buf, size_t size);
  ssize_t Writev(int fd, iovec* iov, int count);

 private:
  std::mutex mutex_;                      // guards openRequests_
  std::set<std::uint64_t> openRequests_;  // FUSE_OPEN requests not yet answered
};

}  // namespace quellmark::e2e
