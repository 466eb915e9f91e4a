/*
 * Serves a single regular file through FUSE's low-level interface and answers for it as a hidraw
 * device would. Start() mounts it and starts a thread on which Serve() reads requests and runs the
 * On... callbacks. A read that finds no report is parked in its handle until Deliver(),
 * Disconnect() or an interrupt answers it; a report that finds no parked read is queued for the
 * next one. mutex_ guards the handles, the identity and the counters, which the session thread
 * shares with the callers of Connect(), Disconnect() and Deliver().
 */
#include "tests/linux_e2e/hidraw_file.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text_format.h"

namespace quellmark::e2e {
namespace {

// hidraw's own limits: reports per open handle, and the accepted write sizes.
constexpr std::size_t kQueueLimit = 64;
constexpr std::size_t kMinWrite = 2;
constexpr std::size_t kMaxWrite = 4096;
// The numbers of the ioctls that carry their buffer length in the request.
constexpr unsigned kNrRawName = 0x04;
constexpr unsigned kNrRawPhys = 0x05;
constexpr unsigned kNrRawUniq = 0x08;

HidrawFile* Self(fuse_req_t req) { return static_cast<HidrawFile*>(fuse_req_userdata(req)); }

struct stat FileAttributes() {
  // st_size stays 0, so reads depend on the direct_io that OnOpen() sets. The file type has to
  // agree with the rootmode that Start() gives to mount().
  struct stat st {};
  st.st_ino = FUSE_ROOT_ID;
  st.st_mode = S_IFREG | 0600;
  st.st_nlink = 1;
  return st;
}

}  // namespace

// The session hands its user data, this object, to the I/O hooks as well.
ssize_t HidrawFile::IoRead(int fd, void* buf, size_t size, void* self) {
  return static_cast<HidrawFile*>(self)->io_.Read(fd, buf, size);
}

ssize_t HidrawFile::IoWritev(int fd, iovec* iov, int count, void* self) {
  return static_cast<HidrawFile*>(self)->io_.Writev(fd, iov, count);
}

HidrawFile::HidrawFile(WriteSink sink, HidrawFaults faults)
    : sink_(std::move(sink)), faults_(faults) {}

HidrawFile::~HidrawFile() { Stop(); }

std::string HidrawFile::Start(const std::string& mountPoint) {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return FormatText("cannot open /dev/fuse: %s", std::strerror(errno));
  }
  // With fd 5 this reads "fd=5,rootmode=100600,user_id=0,group_id=0". The root of this file system
  // is a regular file, so the mount point must not be a directory.
  const std::string options =
      FormatText("fd=%d,rootmode=%o,user_id=0,group_id=0", fd, unsigned{S_IFREG | 0600});
  if (::mount("fake-hidraw", mountPoint.c_str(), "fuse", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              options.c_str()) != 0) {
    // Saved first, because close() may change errno.
    const int error = errno;
    ::close(fd);
    return FormatText("cannot mount FUSE on %s: %s", mountPoint.c_str(), std::strerror(error));
  }
  mountPoint_ = mountPoint;

  fuse_lowlevel_ops ops{};
  ops.getattr = &HidrawFile::OnGetattr;
  ops.open = &HidrawFile::OnOpen;
  ops.read = &HidrawFile::OnRead;
  ops.write = &HidrawFile::OnWrite;
  ops.release = &HidrawFile::OnRelease;
  ops.poll = &HidrawFile::OnPoll;
  ops.ioctl = &HidrawFile::OnIoctl;
  char program[] = "fake-hidraw";
  char* argv[] = {program, nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv);
  session_ = fuse_session_new(&args, &ops, sizeof ops, this);
  fuse_opt_free_args(&args);
  fuse_custom_io io{};
  io.read = &HidrawFile::IoRead;
  io.writev = &HidrawFile::IoWritev;
  stop_ = ::eventfd(0, EFD_CLOEXEC);
  // The descriptor is still ours to close if any of these three steps failed. Once
  // fuse_session_custom_io() succeeds it belongs to the session, and fuse_session_destroy() closes
  // it.
  if (session_ == nullptr || stop_ < 0 || fuse_session_custom_io(session_, &io, fd) != 0) {
    if (session_ != nullptr) {
      fuse_session_destroy(session_);
      session_ = nullptr;
    }
    ::close(fd);
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    return "cannot start the FUSE session";
  }
  // Started last: Serve() reads session_ and stop_ without a lock, so both must be set by now.
  thread_ = std::thread([this] { Serve(); });
  return {};
}

// fuse_session_loop() cannot be stopped while it waits: after fuse_session_exit() it drops the
// next request unanswered, and whoever made it waits for ever. So wait for either.
void HidrawFile::Serve() {
  // libfuse allocates buf.mem on the first receive and uses it again for later ones; it is ours to
  // free after the loop.
  fuse_buf buf{};
  for (;;) {
    std::array<pollfd, 2> fds = {pollfd{fuse_session_fd(session_), POLLIN, 0},
                                 pollfd{stop_, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    // Looked at before the request side, so a request that arrives together with the stop is left
    // unread, and fails when Stop() destroys the session.
    if (fds[1].revents != 0) {
      break;
    }
    const int got = fuse_session_receive_buf(session_, &buf);
    if (got == -EINTR || got == -EAGAIN) {
      continue;
    }
    if (got <= 0) {  // unmounted or aborted
      break;
    }
    fuse_session_process_buf(session_, &buf);
  }
  std::free(buf.mem);
}

// The order matters: Disconnect() answers the parked reads while the session can still send, the
// eventfd ends Serve(), and join() makes sure no callback is running when the session is
// destroyed. After a failed Start() or an earlier Stop(), session_ is null and nothing happens, so
// the destructor can call this in any case.
void HidrawFile::Stop() {
  if (session_ == nullptr) {
    return;
  }
  Disconnect();
  const std::uint64_t one = 1;
  if (::write(stop_, &one, sizeof one) != sizeof one) {
    std::perror("fake-hidraw: eventfd");
  }
  thread_.join();
  ::close(stop_);
  ::umount2(mountPoint_.c_str(), MNT_DETACH);
  // Closes /dev/fuse: what is still asked of the file fails from now on.
  fuse_session_destroy(session_);
  session_ = nullptr;
}

void HidrawFile::Connect(const HidrawIdentity& identity) {
  const std::lock_guard lock(mutex_);
  identity_ = identity;
  // Keeps older handles dead although connected_ is true again: one opened at generation 1 is no
  // longer Live() once this makes it 2.
  ++generation_;
  connected_ = true;
}

void HidrawFile::Disconnect() {
  const std::lock_guard lock(mutex_);
  connected_ = false;
  // Parked reads must be answered here, since Deliver() skips handles that are not live. Reports
  // still queued can stay: OnRead() checks Live() before it looks at the queue.
  for (auto& [fh, handle] : handles_) {
    for (const auto& [reader, size] : handle.readers) {
      fuse_reply_err(reader, EIO);
    }
    handle.readers.clear();
  }
  WakePollers();
}

void HidrawFile::Deliver(std::span<const std::uint8_t> report) {
  const std::lock_guard lock(mutex_);
  // Counts calls, not handles: with failRead 3, the third report fails on every live handle, and
  // it counts even if none is open.
  const bool fails = ++deliveries_ == faults_.failRead;
  for (auto& [fh, handle] : handles_) {
    if (!Live(handle)) {
      continue;
    }
    // A handle never has both parked reads and queued reports: OnRead() parks only when the queue
    // is empty, and a report is queued only when no read is parked. So the oldest read gets the
    // newest report without breaking the order.
    if (!handle.readers.empty()) {
      const auto [reader, size] = handle.readers.front();
      if (fails) {
        fuse_reply_err(reader, EPROTO);
      } else {
        fuse_reply_buf(reader, reinterpret_cast<const char*>(report.data()),
                       std::min(size, report.size()));
      }
      handle.readers.pop_front();
    } else if (handle.queue.size() < kQueueLimit) {
      // A failing report is stored as an empty vector (end to end), which OnRead() turns into
      // EPROTO. It takes a place in the queue like any other, so the error comes in its turn.
      handle.queue.emplace_back(fails ? report.end() : report.begin(), report.end());
    }
  }
  WakePollers();
}

// The pointer is good only while mutex_ is held, as OnRelease() may erase the entry.
HidrawFile::Handle* HidrawFile::Find(std::uint64_t fh) {
  const auto it = handles_.find(fh);
  return it == handles_.end() ? nullptr : &it->second;
}

void HidrawFile::WakePollers() {
  for (auto& [fh, handle] : handles_) {
    if (handle.poller != nullptr) {
      // Notifying does not use up the poll handle. It stays for the next event until OnPoll()
      // replaces it or OnRelease() destroys it.
      fuse_lowlevel_notify_poll(handle.poller);
    }
  }
}

void HidrawFile::OnGetattr(fuse_req_t req, fuse_ino_t /*ino*/, fuse_file_info* /*fi*/) {
  const struct stat st = FileAttributes();
  // A timeout of 0 keeps the kernel from caching the attributes.
  fuse_reply_attr(req, &st, 0.0);
}

void HidrawFile::OnOpen(fuse_req_t req, fuse_ino_t /*ino*/, fuse_file_info* fi) {
  HidrawFile& self = *Self(req);
  const std::lock_guard lock(self.mutex_);
  if (!self.connected_) {
    fuse_reply_err(req, ENODEV);
    return;
  }
  fi->fh = self.nextHandle_++;
  fi->direct_io = 1;  // every read and write reaches us, whatever the file's size
  fi->nonseekable = 1;
  // Creates the entry and ties it to the current plug. The lock is held since the connected_
  // check, so no Disconnect() or Connect() can come in between. Handle numbers only count up, so a
  // closed one is not given out again.
  self.handles_[fi->fh].generation = self.generation_;
  fuse_reply_open(req, fi);
}

void HidrawFile::OnRead(fuse_req_t req, fuse_ino_t /*ino*/, size_t size, off_t /*off*/,
                        fuse_file_info* fi) {
  HidrawFile& self = *Self(req);
  // Interrupts are handled on this thread, after this returns, so registering first cannot
  // race with one; an interrupt that came before the read is already marked.
  fuse_req_interrupt_func(req, &HidrawFile::OnInterrupt, &self);
  if (fuse_req_interrupted(req) != 0) {
    fuse_reply_err(req, EINTR);
    return;
  }
  const std::lock_guard lock(self.mutex_);
  Handle* handle = self.Find(fi->fh);
  if (handle == nullptr || !self.Live(*handle)) {
    fuse_reply_err(req, EIO);
  } else if (!handle->queue.empty()) {
    // A reference into the queue, so the entry is popped only after the reply has been sent.
    const std::vector<std::uint8_t>& report = handle->queue.front();
    if (report.empty()) {
      fuse_reply_err(req, EPROTO);
    } else {
      fuse_reply_buf(req, reinterpret_cast<const char*>(report.data()),
                     std::min(size, report.size()));
    }
    handle->queue.pop_front();
  } else if ((fi->flags & O_NONBLOCK) != 0) {
    // fi->flags carries the file's flags at the time of this read, so O_NONBLOCK set by fcntl()
    // after the open counts as well.
    fuse_reply_err(req, EAGAIN);
  } else {
    // No reply yet. Whoever answers the request later must also take it out of `readers`, under
    // the same lock, because a request may be answered only once.
    handle->readers.emplace_back(req, size);
  }
}

void HidrawFile::OnInterrupt(fuse_req_t req, void* self) {
  HidrawFile& file = *static_cast<HidrawFile*>(self);
  const std::lock_guard lock(file.mutex_);
  for (auto& [fh, handle] : file.handles_) {
    // If Deliver() or Disconnect() has answered the read in the meantime, no entry matches and
    // nothing is sent.
    const auto it = std::find_if(handle.readers.begin(), handle.readers.end(),
                                 [req](const auto& reader) { return reader.first == req; });
    if (it != handle.readers.end()) {
      handle.readers.erase(it);
      fuse_reply_err(req, EINTR);
      return;
    }
  }
}

void HidrawFile::OnWrite(fuse_req_t req, fuse_ino_t /*ino*/, const char* buf, size_t size,
                         off_t /*off*/, fuse_file_info* fi) {
  HidrawFile& self = *Self(req);
  // Checked before the handle, so a 1-byte write gets EINVAL even after an unplug, and does not
  // count towards failWrite.
  if (size < kMinWrite || size > kMaxWrite) {
    fuse_reply_err(req, EINVAL);
    return;
  }
  {
    const std::lock_guard lock(self.mutex_);
    const Handle* handle = self.Find(fi->fh);
    if (handle == nullptr || !self.Live(*handle)) {
      fuse_reply_err(req, ENODEV);
      return;
    }
    // With failWrite 2, the second accepted write gets EIO and never reaches the sink; the third
    // goes through.
    if (++self.writes_ == self.faults_.failWrite) {
      fuse_reply_err(req, EIO);
      return;
    }
  }
  // Called without mutex_, so the sink may call Deliver() or Disconnect(), which lock it
  // themselves. `buf` lies in the session's receive buffer, which the next request overwrites: a
  // sink that needs the bytes later must copy them.
  self.sink_(std::span(reinterpret_cast<const std::uint8_t*>(buf), size));
  fuse_reply_write(req, size);
}

void HidrawFile::OnRelease(fuse_req_t req, fuse_ino_t /*ino*/, fuse_file_info* fi) {
  HidrawFile& self = *Self(req);
  const std::lock_guard lock(self.mutex_);
  if (Handle* handle = self.Find(fi->fh); handle != nullptr) {
    if (handle->poller != nullptr) {
      fuse_pollhandle_destroy(handle->poller);
    }
    self.handles_.erase(fi->fh);
  }
  // An error of 0 is the plain success reply.
  fuse_reply_err(req, 0);
}

void HidrawFile::OnPoll(fuse_req_t req, fuse_ino_t /*ino*/, fuse_file_info* fi,
                        fuse_pollhandle* ph) {
  HidrawFile& self = *Self(req);
  const std::lock_guard lock(self.mutex_);
  Handle* handle = self.Find(fi->fh);
  if (handle == nullptr) {
    fuse_pollhandle_destroy(ph);
    fuse_reply_poll(req, POLLERR | POLLHUP);
    return;
  }
  // `ph` is null when the kernel wants no wake-up. Otherwise it is ours to destroy, so the one it
  // replaces goes first.
  if (ph != nullptr) {
    if (handle->poller != nullptr) {
      fuse_pollhandle_destroy(handle->poller);
    }
    handle->poller = ph;
  }
  // A live handle is always writable, as OnWrite() never parks a request.
  unsigned events = self.Live(*handle) ? POLLOUT | POLLWRNORM : POLLERR | POLLHUP;
  if (!handle->queue.empty()) {
    events |= POLLIN | POLLRDNORM;
  }
  fuse_reply_poll(req, events);
}

void HidrawFile::OnIoctl(fuse_req_t req, fuse_ino_t /*ino*/, unsigned int cmd, void* /*arg*/,
                         fuse_file_info* fi, unsigned flags, const void* /*inBuf*/,
                         size_t /*inSize*/, size_t outSize) {
  HidrawFile& self = *Self(req);
  const std::lock_guard lock(self.mutex_);
  const Handle* handle = self.Find(fi->fh);
  // A 32-bit caller on a 64-bit kernel; its ioctls are not translated.
  if ((flags & FUSE_IOCTL_COMPAT) != 0) {
    fuse_reply_err(req, ENOSYS);
  } else if (handle == nullptr || !self.Live(*handle)) {
    fuse_reply_err(req, ENODEV);
  } else {
    self.Ioctl(req, cmd, outSize);
  }
}

// Called with mutex_ held and a live handle. Each answer must fit in outSize; a fixed-size request
// with too little room falls through to ENOTTY, just like an unknown one.
void HidrawFile::Ioctl(fuse_req_t req, unsigned int cmd, size_t outSize) const {
  const std::vector<std::uint8_t>& descriptor = identity_.reportDescriptor;
  if (cmd == HIDIOCGRDESCSIZE && outSize >= sizeof(int)) {
    const int size = static_cast<int>(descriptor.size());
    fuse_reply_ioctl(req, 0, &size, sizeof size);
  } else if (cmd == HIDIOCGRDESC && outSize >= sizeof(hidraw_report_descriptor)) {
    hidraw_report_descriptor out{};
    out.size = static_cast<std::uint32_t>(descriptor.size());
    // The descriptor must not be longer than out.value, which holds HID_MAX_DESCRIPTOR_SIZE bytes.
    std::copy(descriptor.begin(), descriptor.end(), out.value);
    fuse_reply_ioctl(req, 0, &out, sizeof out);
  } else if (cmd == HIDIOCGRAWINFO && outSize >= sizeof(hidraw_devinfo)) {
    hidraw_devinfo info{};
    info.bustype = BUS_USB;
    // The kernel's struct has signed 16-bit fields: 0xF402 is stored as -3070, and the caller gets
    // the id back by casting to unsigned.
    info.vendor = static_cast<std::int16_t>(identity_.vendorId);
    info.product = static_cast<std::int16_t>(identity_.productId);
    fuse_reply_ioctl(req, 0, &info, sizeof info);
  } else if (_IOC_TYPE(cmd) == 'H' && _IOC_DIR(cmd) == _IOC_READ &&
             (_IOC_NR(cmd) == kNrRawName || _IOC_NR(cmd) == kNrRawPhys ||
              _IOC_NR(cmd) == kNrRawUniq)) {
    // The kernel copies the text with its terminator, cut to the caller's length.
    const std::string& text = _IOC_NR(cmd) == kNrRawName   ? identity_.name
                              : _IOC_NR(cmd) == kNrRawPhys ? identity_.phys
                                                           : identity_.uniq;
    // A 15-character name gives 16 bytes in a 256-byte buffer; an 8-byte buffer gets the first 8
    // characters and no terminator. The ioctl returns the same length.
    const std::size_t length = std::min({text.size() + 1, outSize, std::size_t{_IOC_SIZE(cmd)}});
    fuse_reply_ioctl(req, static_cast<int>(length), text.c_str(), length);
  } else {
    fuse_reply_err(req, ENOTTY);
  }
}

}  // namespace quellmark::e2e
