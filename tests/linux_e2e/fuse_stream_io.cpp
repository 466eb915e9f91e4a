/*
 * Notes the id of each FUSE_OPEN request as it is read and sets FOPEN_STREAM in the matching
 * successful reply; other traffic passes through unchanged.
 */
#include "tests/linux_e2e/fuse_stream_io.h"

#include <linux/fuse.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace quellmark::e2e {

ssize_t FuseStreamIo::Read(int fd, void* buf, size_t size) {
  const ssize_t got = ::read(fd, buf, size);
  if (got >= static_cast<ssize_t>(sizeof(fuse_in_header))) {
    fuse_in_header header{};
    std::memcpy(&header, buf, sizeof header);
    if (header.opcode == FUSE_OPEN) {
      // Noted before the request is handed back, so its reply cannot reach Writev() first.
      const std::lock_guard lock(mutex_);
      openRequests_.insert(header.unique);
    }
  }
  return got;
}

ssize_t FuseStreamIo::Writev(int fd, iovec* iov, int count) {
  if (count < 1 || iov[0].iov_len < sizeof(fuse_out_header)) {
    return ::writev(fd, iov, count);
  }
  fuse_out_header header{};
  std::memcpy(&header, iov[0].iov_base, sizeof header);
  bool isOpenReply = false;
  if (header.unique != 0) {  // 0: a notification, never a reply
    const std::lock_guard lock(mutex_);
    // erase() tests and forgets the id in one step, so a failed open leaves the set too.
    isOpenReply = openRequests_.erase(header.unique) != 0;
  }
  if (!isOpenReply || header.error != 0 || count < 2 || iov[1].iov_len != sizeof(fuse_open_out)) {
    return ::writev(fd, iov, count);
  }
  fuse_open_out open{};
  std::memcpy(&open, iov[1].iov_base, sizeof open);
  open.open_flags |= FOPEN_STREAM;
  // The caller's iovec and reply buffer stay untouched; only this copy points at `open`.
  std::vector<iovec> copy(iov, iov + count);
  copy[1].iov_base = &open;
  return ::writev(fd, copy.data(), count);
}

}  // namespace quellmark::e2e
