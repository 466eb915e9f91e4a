#pragma once

#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/linux_e2e/fuse_stream_io.h"

namespace quellmark::e2e {

// What the fake device says about itself through the hidraw ioctls.
struct HidrawIdentity {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string name;
  std::string phys;
  std::string uniq;  // a USB device's serial number string
  std::vector<std::uint8_t> reportDescriptor;
};

// Transfer errors on a device that stays plugged in, counted from the fake's start (1 is the
// first; 0 never): the write of that output report fails with EIO, or the read that would
// return that input report fails with EPROTO and the report is lost.
struct HidrawFaults {
  unsigned failWrite = 0;
  unsigned failRead = 0;
};

// A FUSE file that behaves as a hidraw character device: one input report per read (a short
// read drops the rest), blocking or O_NONBLOCK (EAGAIN), one output report per write, poll,
// and the hidraw ioctls. Each open handle keeps its own queue of input reports, as hidraw does,
// and drops new ones when full. Disconnect() is the device leaving: handles opened before it
// fail for good (read EIO, write and ioctls ENODEV, poll ERR|HUP), as on a real unplug, while
// a later Connect() serves new opens only.
//
// Thread: the FUSE session runs on a thread of its own (Start/Stop from one controlling
// thread); Connect, Disconnect and Deliver may be called from any thread. The write sink is
// called on the session thread and must not block.
class HidrawFile {
 public:
  using WriteSink = std::function<void(std::span<const std::uint8_t>)>;

  explicit HidrawFile(WriteSink sink, HidrawFaults faults = {});
  ~HidrawFile();
  HidrawFile(const HidrawFile&) = delete;
  HidrawFile& operator=(const HidrawFile&) = delete;

  // Mounts the file at `mountPoint` (an existing regular file) and starts serving. Returns an
  // empty string or what failed.
  std::string Start(const std::string& mountPoint);
  // Stops serving and unmounts. Pending reads are answered first; what is asked of the file
  // afterwards fails.
  void Stop();

  void Connect(const HidrawIdentity& identity);
  void Disconnect();
  // One input report for every live open handle.
  void Deliver(std::span<const std::uint8_t> report);

 private:
  struct Handle {
    std::uint64_t generation = 0;
    std::deque<std::vector<std::uint8_t>> queue;             // an empty entry is a read that fails
    std::deque<std::pair<fuse_req_t, std::size_t>> readers;  // blocked reads and their sizes
    fuse_pollhandle* poller = nullptr;
  };

  static void OnGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi);
  static void OnOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi);
  static void OnRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi);
  static void OnWrite(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off,
                      fuse_file_info* fi);
  static void OnRelease(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi);
  static void OnPoll(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, fuse_pollhandle* ph);
  static void OnIoctl(fuse_req_t req, fuse_ino_t ino, unsigned int cmd, void* arg,
                      fuse_file_info* fi, unsigned flags, const void* inBuf, size_t inSize,
                      size_t outSize);
  static void OnInterrupt(fuse_req_t req, void* self);
  static ssize_t IoRead(int fd, void* buf, size_t size, void* self);
  static ssize_t IoWritev(int fd, iovec* iov, int count, void* self);

  void Serve();

  // Under mutex_:
  bool Live(const Handle& handle) const { return connected_ && handle.generation == generation_; }
  Handle* Find(std::uint64_t fh);
  void WakePollers();
  void Ioctl(fuse_req_t req, unsigned int cmd, size_t outSize) const;

  WriteSink sink_;
  const HidrawFaults faults_;
  FuseStreamIo io_;
  fuse_session* session_ = nullptr;
  std::string mountPoint_;
  int stop_ = -1;  // eventfd that ends Serve()
  std::thread thread_;

  std::mutex mutex_;
  bool connected_ = false;
  std::uint64_t generation_ = 0;  // counts Connect() calls
  HidrawIdentity identity_;
  std::map<std::uint64_t, Handle> handles_;
  std::uint64_t nextHandle_ = 1;
  unsigned writes_ = 0;
  unsigned deliveries_ = 0;
};

}  // namespace quellmark::e2e
