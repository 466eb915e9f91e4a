#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "hid/hid_backend.h"
#include "protocol/isp_report.h"

namespace quellmark {

// A HID interface (or anything else that takes overlapped reads and writes) opened with
// FILE_FLAG_OVERLAPPED. The read and the write each own their overlapped record, event and
// 64-byte buffer, so neither can touch the other's, and a cancel waits for the system to let go
// of the buffer before the call returns. The HidHandle contract holds as declared there.
class Win32HidHandle final : public HidHandle {
 public:
  // Takes ownership of `handle` (INVALID_HANDLE_VALUE too: every transfer then fails with
  // ERROR_INVALID_HANDLE). nullptr, with the handle closed, when the events can't be created.
  static std::unique_ptr<Win32HidHandle> Adopt(HANDLE handle);

  Win32HidHandle(const Win32HidHandle&) = delete;
  Win32HidHandle& operator=(const Win32HidHandle&) = delete;
  // Cancels and collects a write still pending, then closes the handle.
  ~Win32HidHandle() override;

  // Reads at most 64 bytes whatever the buffer's size. A report fills the first min(size, 64)
  // bytes of `buffer`, zero past `count`; any other outcome leaves `buffer` untouched.
  HidReadResult Read(std::span<std::uint8_t> buffer) override;
  // A report longer than 64 bytes fails with ERROR_INVALID_PARAMETER. A write still pending
  // from before is collected first rather than have its buffer overwritten.
  HidWriteStart StartWrite(std::span<const std::uint8_t> report) override;
  HidWriteStart FinishWrite() override;
  void CancelIo() override;

 private:
  struct Transfer {
    OVERLAPPED overlapped{};
    HANDLE event = nullptr;  // manual reset
    std::array<std::uint8_t, kReportSize> buffer{};
    bool pending = false;  // the system holds overlapped and buffer
  };

  Win32HidHandle(HANDLE handle, HANDLE readEvent, HANDLE writeEvent, HANDLE cancelEvent);
  // Starts a transfer afresh on its own event, with the offsets at 0.
  static void Rearm(Transfer& transfer);
  // Waits for the transfer to end, cancelling it when CancelIo() comes first. False with the
  // system's error code when it failed, was cancelled or the wait could not be made.
  bool Collect(Transfer& transfer, DWORD& count, DWORD& error);
  bool Cancelled() const;

  HANDLE handle_;
  HANDLE cancelEvent_;  // manual reset, never reset: cancels are sticky
  Transfer read_;
  Transfer write_;
};

// Errors with which a read or write ends when the device has gone away.
bool IsDeviceGoneError(DWORD error);

}  // namespace quellmark
