#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hid/open_failure.h"
#include "hid/unit_identity.h"

namespace quellmark {

// What an interface says about itself through HID attributes.
struct HidAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t versionNumber = 0;
};

// What an interface says about itself through its top-level HID capabilities. The lengths
// include the report id byte.
struct HidCapabilities {
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
  std::uint16_t inputReportLength = 0;
  std::uint16_t outputReportLength = 0;
};

// An interface opened with no access, good only for the two queries. Destroying it closes it.
// Owned by whoever opened it; used and destroyed on the thread that opened it.
class HidQueryHandle {
 public:
  virtual ~HidQueryHandle() = default;
  // nullopt when the platform can't tell.
  virtual std::optional<HidAttributes> Attributes() = 0;
  // nullopt when the platform can't tell. Anything the backend acquired to answer (preparsed
  // data) is released before this returns.
  virtual std::optional<HidCapabilities> Capabilities() = 0;
};

// How one read ended.
enum class HidReadStatus {
  kReport,     // `count` bytes of one input report are at the start of the buffer (may be 0)
  kCancelled,  // CancelIo() ended it, or had been called before it began
  kFailed,     // the read failed for another reason; reading again may fail the same way
  kGone,       // the device has gone (unplugged): never a report
};

struct HidReadResult {
  HidReadStatus status = HidReadStatus::kFailed;
  std::uint16_t count = 0;

  // --- for the virtual clock only (with TaskRunner::ExpectPost, HidHandle::ReaderAttends) ---
  // Kept alive until the report has been handled on the UI thread: a backend whose reports
  // come from the UI thread's own runner uses it to keep a virtual clock still while the
  // report is on its way. Real backends leave it empty.
  std::shared_ptr<void> transit;
  // kFailed: the system's error code (errno, GetLastError), for the recording of the run.
  std::uint32_t error = 0;
};

enum class HidWriteStatus {
  kDone,     // the write completed at once
  kPending,  // under way: FinishWrite() collects it
  kFailed,   // could not start; `error` is the system's error code
};

struct HidWriteStart {
  HidWriteStatus status = HidWriteStatus::kFailed;
  std::uint32_t error = 0;
};

// An interface opened for reading or for writing. Each transfer owns its buffer (and, where the
// platform has them, its overlapped record and event), so a caller's buffer is never held by
// the system after a call returns.
//
// Threads: one reader calls Read(), one writer calls StartWrite()/FinishWrite() (never two of
// them at once on one handle), and any thread may call CancelIo(). Lifetime: shared by the link
// and its threads; the last owner destroys it, which closes the OS handle. No transfer is
// pending by then: Read() and FinishWrite() return only once the system has let go.
class HidHandle {
 public:
  virtual ~HidHandle() = default;
  // Reads one input report of at most buffer.size() bytes (the interface's input report
  // length, report id first), blocking until one arrives, CancelIo() is called or the read
  // fails. A report that completes together with a cancel is returned as a report.
  virtual HidReadResult Read(std::span<std::uint8_t> buffer) = 0;
  // Starts writing `report` (byte 0 is the report id), copied into the handle's own buffer.
  // At most one write per handle: a kPending write is collected with FinishWrite() first.
  virtual HidWriteStart StartWrite(std::span<const std::uint8_t> report) = 0;
  // Blocks until the pending write has ended and says how: kFailed with the system's code for
  // a write the system ended with an error, kDone otherwise (completed, ended by CancelIo(),
  // or none pending, which returns at once).
  virtual HidWriteStart FinishWrite() = 0;
  // Any thread, any number of times: ends a blocked Read() and a pending write soon, and makes
  // every later Read() return kCancelled at once. The handle itself stays valid.
  virtual void CancelIo() = 0;

  // --- for the virtual clock only (with HidReadResult::transit, TaskRunner::ExpectPost) -----
  // UI thread: the link's reader has taken this handle as the one it reads, and will come back
  // to it after every report until the handle is cancelled. A backend whose reports come from
  // the UI thread's own runner announces their way from here on; real devices do nothing.
  virtual void ReaderAttends() {}
};

// The platform's HID services, as far as discovery and opening need them. Paths are UTF-8 and
// are handed back unchanged to the open calls of the same backend. Thread: the UI thread only
// (the handles it returns say how they may be shared).
// Lifetime: outlives every handle it returned.
class HidBackend {
 public:
  virtual ~HidBackend() = default;

  // The paths of the HID interfaces present now, in the platform's enumeration order; nullopt
  // when the platform won't list them. An interface whose path can't be read is left out (the
  // walk would skip it anyway).
  virtual std::optional<std::vector<std::string>> EnumerateInterfaces() = 0;
  // Shared read and write, no access rights asked. nullptr on failure.
  virtual std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& path) = 0;
  // Shared read and write, overlapped. nullptr on failure.
  virtual std::unique_ptr<HidHandle> OpenForRead(const std::string& path) = 0;
  virtual std::unique_ptr<HidHandle> OpenForWrite(const std::string& path) = 0;
  // Which unit the interface at `path` belongs to, as far as the system tells: the parts it
  // can't tell stay empty. A backend that knows no identity at all keeps this default.
  virtual HidUnitIdentity UnitIdentity(const std::string& /*path*/) { return {}; }
  // The system's error code for a write on a handle that is not open, for the log line of a
  // report sent while no adapter is open.
  virtual std::uint32_t InvalidHandleError() const = 0;
  // The last OpenForRead or OpenForWrite that failed since the last enumeration, and why; a
  // backend that cannot tell keeps this default, and its failures count as kOther.
  virtual std::optional<HidOpenFailure> LastOpenFailure() const { return std::nullopt; }
};

}  // namespace quellmark
