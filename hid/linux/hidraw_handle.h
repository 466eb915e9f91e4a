#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "hid/hid_backend.h"

namespace quellmark {

// A hidraw node opened for reading or for writing. Reads wait in poll() on the device and on
// the handle's own eventfd, which CancelIo() makes readable for good.
//
// Read(): a report already waiting when a cancel arrives is returned first, so after CancelIo()
// each Read() still hands out what the device had queued and then returns kCancelled at once.
// read() returning 0 is a report of 0 bytes, never a disconnect (a hidraw node that has gone
// fails with EIO or ENODEV, or polls ERR|HUP with nothing to read); a stand-in that returns 0
// forever makes every Read() return such a report at once, and it is the caller that must not
// spin on them.
//
// StartWrite(): hidraw writes are synchronous, so it blocks in write() until the report is out
// and never answers kPending; CancelIo() does not end such a write. A write that fails is
// reported with its errno. Writing to a closed pipe or socket would raise SIGPIPE; a hidraw
// node never does, so nothing here guards against it.
//
// Threads and lifetime as HidHandle. The file need not be a character device: the node may be
// served by a user-space file system, where fstat() shows a regular file.
class HidrawHandle final : public HidHandle {
 public:
  // Takes ownership of `deviceFd`, which should be non-blocking for reading. nullptr, with
  // errno set and `deviceFd` closed, when the handle's eventfd can't be made.
  static std::unique_ptr<HidrawHandle> Adopt(int deviceFd);

  HidrawHandle(const HidrawHandle&) = delete;
  HidrawHandle& operator=(const HidrawHandle&) = delete;
  ~HidrawHandle() override;

  HidReadResult Read(std::span<std::uint8_t> buffer) override;
  HidWriteStart StartWrite(std::span<const std::uint8_t> report) override;
  HidWriteStart FinishWrite() override { return {HidWriteStatus::kDone, 0}; }
  void CancelIo() override;

  // Kept until the handle is destroyed (the node's lock, see node_lock.h).
  void HoldWhileOpen(std::shared_ptr<void> hold) { hold_ = std::move(hold); }

 private:
  HidrawHandle(int deviceFd, int cancelFd) : deviceFd_(deviceFd), cancelFd_(cancelFd) {}

  const int deviceFd_;
  const int cancelFd_;
  std::shared_ptr<void> hold_;
};

}  // namespace quellmark
