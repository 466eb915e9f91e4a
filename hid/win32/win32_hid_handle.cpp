#include "hid/win32/win32_hid_handle.h"

#include <algorithm>
#include <initializer_list>

#include "base/trace.h"

namespace quellmark {
namespace {

HidReadResult ReadFailure(DWORD error) {
  Trace("HID read failed: error %lu", static_cast<unsigned long>(error));
  return {IsDeviceGoneError(error) ? HidReadStatus::kGone : HidReadStatus::kFailed, 0, nullptr,
          static_cast<std::uint32_t>(error)};
}

}  // namespace

bool IsDeviceGoneError(DWORD error) {
  switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEV_NOT_EXIST:
    // STATUS_DELETE_PENDING: the HID class driver ends a transfer pending at the removal, and
    // refuses every later one on the handle, with it (seen through Wine's stack). An open
    // handle's transfer is refused access for no other reason.
    case ERROR_ACCESS_DENIED:
      return true;
    default:
      return false;
  }
}

std::unique_ptr<Win32HidHandle> Win32HidHandle::Adopt(HANDLE handle) {
  HANDLE events[3] = {};
  for (HANDLE& event : events) {
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
      for (HANDLE made : events) {
        if (made != nullptr) {
          CloseHandle(made);
        }
      }
      if (handle != INVALID_HANDLE_VALUE && handle != nullptr) {
        CloseHandle(handle);
      }
      return nullptr;
    }
  }
  return std::unique_ptr<Win32HidHandle>(
      new Win32HidHandle(handle, events[0], events[1], events[2]));
}

Win32HidHandle::Win32HidHandle(HANDLE handle, HANDLE readEvent, HANDLE writeEvent,
                               HANDLE cancelEvent)
    : handle_(handle), cancelEvent_(cancelEvent) {
  read_.event = readEvent;
  write_.event = writeEvent;
}

Win32HidHandle::~Win32HidHandle() {
  // The system may still be using a pending transfer's record and buffer: it must let go of
  // them before they go away with this object.
  for (Transfer* transfer : {&read_, &write_}) {
    if (transfer->pending) {
      CancelIoEx(handle_, &transfer->overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(handle_, &transfer->overlapped, &ignored, TRUE);
    }
  }
  if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) {
    CloseHandle(handle_);
  }
  CloseHandle(read_.event);
  CloseHandle(write_.event);
  CloseHandle(cancelEvent_);
}

void Win32HidHandle::Rearm(Transfer& transfer) {
  const HANDLE event = transfer.event;
  transfer.overlapped = OVERLAPPED{};
  transfer.overlapped.hEvent = event;
  transfer.buffer.fill(0);
}

bool Win32HidHandle::Cancelled() const {
  return WaitForSingleObject(cancelEvent_, 0) == WAIT_OBJECT_0;
}

bool Win32HidHandle::Collect(Transfer& transfer, DWORD& count, DWORD& error) {
  // The transfer's own event comes first: a transfer that completed is taken as it is even
  // when a cancel came with it.
  const HANDLE waits[2] = {transfer.event, cancelEvent_};
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    CancelIoEx(handle_, &transfer.overlapped);
  }
  // Waiting here, after a cancel too, is what makes the buffer ours again.
  count = 0;
  const bool done = GetOverlappedResult(handle_, &transfer.overlapped, &count, TRUE) != FALSE;
  error = done ? ERROR_SUCCESS : GetLastError();
  transfer.pending = false;
  return done;
}

HidReadResult Win32HidHandle::Read(std::span<std::uint8_t> buffer) {
  if (Cancelled()) {
    return {HidReadStatus::kCancelled, 0, nullptr};
  }
  const std::size_t length = std::min(buffer.size(), kReportSize);
  Rearm(read_);
  // A read that completes at once signals the event as well, so both ways end in Collect.
  if (!ReadFile(handle_, read_.buffer.data(), static_cast<DWORD>(length), nullptr,
                &read_.overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      return ReadFailure(error);
    }
  }
  read_.pending = true;
  DWORD count = 0;
  DWORD error = ERROR_SUCCESS;
  if (!Collect(read_, count, error)) {
    if (error == ERROR_OPERATION_ABORTED && Cancelled()) {
      return {HidReadStatus::kCancelled, 0, nullptr};
    }
    return ReadFailure(error);
  }
  std::copy_n(read_.buffer.begin(), length, buffer.begin());
  const std::size_t got = std::min<std::size_t>(count, length);
  return {HidReadStatus::kReport, static_cast<std::uint16_t>(got), nullptr};
}

HidWriteStart Win32HidHandle::StartWrite(std::span<const std::uint8_t> report) {
  if (report.size() > kReportSize) {
    return {HidWriteStatus::kFailed, ERROR_INVALID_PARAMETER};
  }
  // The link collects every write it started; one left here has nobody to tell.
  static_cast<void>(FinishWrite());
  Rearm(write_);
  std::copy(report.begin(), report.end(), write_.buffer.begin());
  if (WriteFile(handle_, write_.buffer.data(), static_cast<DWORD>(report.size()), nullptr,
                &write_.overlapped)) {
    return {HidWriteStatus::kDone, 0};
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    write_.pending = true;
    return {HidWriteStatus::kPending, 0};
  }
  // A failure that leaves no code (0) is still a failure: taken for a write under way, it was
  // waited for by every later write and never completed. The log shows its code as it is.
  Trace("HID write of %u bytes failed to start: error %lu", static_cast<unsigned>(report.size()),
        static_cast<unsigned long>(error));
  return {HidWriteStatus::kFailed, error};
}

HidWriteStart Win32HidHandle::FinishWrite() {
  if (!write_.pending) {
    return {HidWriteStatus::kDone, 0};
  }
  DWORD count = 0;
  DWORD error = ERROR_SUCCESS;
  if (Collect(write_, count, error) || (error == ERROR_OPERATION_ABORTED && Cancelled())) {
    return {HidWriteStatus::kDone, 0};
  }
  Trace("HID write failed on completion: error %lu", static_cast<unsigned long>(error));
  return {HidWriteStatus::kFailed, error};
}

void Win32HidHandle::CancelIo() { SetEvent(cancelEvent_); }

}  // namespace quellmark
