// The Windows HID layer on the real system: SetupAPI discovery over the interfaces the machine
// has, device notifications on a real window, the decoding of WM_DEVICECHANGE records, and the
// overlapped handle over a named pipe standing in for a device.
#include <windows.h>

#include <dbt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hid/hid_discovery.h"
#include "hid/hid_link_state.h"
#include "hid/win32/hid_notifications.h"
#include "hid/win32/win32_hid_backend.h"
#include "hid/win32/win32_hid_handle.h"

namespace quellmark {
namespace {

constexpr std::chrono::milliseconds kBlocked{200};  // long enough for a read to have ended

// Runs one call (a Read() or a StartWrite()) on a thread of its own that stays alive until this
// object goes: a thread's exit cancels the I/O it started, which would hide a transfer that the
// call left behind, or end one that it rightly left pending.
template <typename Result>
class OnAnotherThread {
 public:
  explicit OnAnotherThread(std::function<Result()> call)
      : thread_([this, call = std::move(call)] {
          done_.set_value(call());
          released_.wait();
        }) {}
  OnAnotherThread(const OnAnotherThread&) = delete;
  OnAnotherThread& operator=(const OnAnotherThread&) = delete;
  ~OnAnotherThread() {
    release_.set_value();
    thread_.join();
  }
  bool ReturnedWithin(std::chrono::milliseconds wait) const {
    return result_.wait_for(wait) == std::future_status::ready;
  }
  // Waits for the call to return.
  Result Get() { return result_.get(); }

 private:
  std::promise<Result> done_;
  std::future<Result> result_ = done_.get_future();
  std::promise<void> release_;
  std::future<void> released_ = release_.get_future();
  std::thread thread_;
};

// --- discovery over the machine's own interfaces ---------------------------------------------
// Wine always shows virtual HID interfaces of its own. None is the adapter, and each must be
// turned away by the selection criteria, like any other device.

TEST(Win32HidDiscoveryTest, ListsTheMachinesInterfacesAndEachAnswersBothQueries) {
  Win32HidBackend backend;
  const auto paths = backend.EnumerateInterfaces();
  ASSERT_TRUE(paths.has_value());
  ASSERT_FALSE(paths->empty());
  for (const std::string& path : *paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(path.rfind("\\\\?\\", 0), 0U) << "not an interface path";
    auto query = backend.OpenForQuery(path);
    ASSERT_NE(query, nullptr);
    const auto attributes = query->Attributes();
    ASSERT_TRUE(attributes.has_value());
    EXPECT_NE(attributes->vendorId, 0);
    const auto caps = query->Capabilities();
    ASSERT_TRUE(caps.has_value());
    EXPECT_NE(caps->usagePage, 0);
    EXPECT_GT(caps->inputReportLength, 0);
  }
  EXPECT_EQ(backend.OpenForQuery("\\\\?\\hid#no_such_interface#0"), nullptr);
  EXPECT_EQ(backend.OpenForRead("\\\\?\\hid#no_such_interface#0"), nullptr);
}

TEST(Win32HidDiscoveryTest, FindsNoAdapterAmongTheMachinesInterfaces) {
  Win32HidBackend backend;
  HidLinkState state;
  HidDiscovery discovery(backend, state);

  EXPECT_EQ(discovery.OpenHidDevice(0x10C4, 0xF402, 0x0100), 0);
  EXPECT_FALSE(state.vendorSeen);
  EXPECT_FALSE(state.deviceFound);
  EXPECT_FALSE(state.readOpen);
  EXPECT_FALSE(state.writeOpen);
  EXPECT_TRUE(state.devicePath.empty());
  EXPECT_EQ(state.otherProductId, 0x3305);
  EXPECT_EQ(discovery.readHandle(), nullptr);
}

// The walk asked for exactly the last listed interface's vendor, product and version: it gets
// as far as the capabilities and still selects nothing, because the usage is not the adapter's.
TEST(Win32HidDiscoveryTest, AnInterfaceMatchingOnAttributesIsTurnedAwayByItsUsage) {
  Win32HidBackend backend;
  const auto paths = backend.EnumerateInterfaces();
  ASSERT_TRUE(paths.has_value());
  ASSERT_FALSE(paths->empty());
  auto query = backend.OpenForQuery(paths->back());
  ASSERT_NE(query, nullptr);
  const auto attributes = query->Attributes();
  const auto caps = query->Capabilities();
  query.reset();
  ASSERT_TRUE(attributes.has_value());
  ASSERT_TRUE(caps.has_value());
  ASSERT_FALSE(caps->usagePage == kAdapterUsagePage && caps->usage == kAdapterUsage);

  HidLinkState state;
  HidDiscovery discovery(backend, state);
  EXPECT_EQ(discovery.OpenHidDevice(attributes->vendorId, attributes->productId,
                                    attributes->versionNumber),
            0);
  EXPECT_TRUE(state.vendorSeen);
  EXPECT_FALSE(state.deviceFound);
  EXPECT_TRUE(state.devicePath.empty());
}

// The real HID read path: an overlapped read on a machine interface blocks and a cancel from
// another thread ends it. Input on the display (another test driving the pointer) may reach
// Wine's virtual devices as reports; a report is taken and the next read tried.
TEST(Win32HidDiscoveryTest, ABlockedReadOnAMachineInterfaceEndsOnCancel) {
  Win32HidBackend backend;
  const auto paths = backend.EnumerateInterfaces();
  ASSERT_TRUE(paths.has_value());
  ASSERT_FALSE(paths->empty());
  const std::string& path = paths->front();
  auto query = backend.OpenForQuery(path);
  ASSERT_NE(query, nullptr);
  const auto caps = query->Capabilities();
  ASSERT_TRUE(caps.has_value());
  query.reset();
  auto handle = backend.OpenForRead(path);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(backend.OpenForWrite(path), nullptr);

  std::array<std::uint8_t, 64> buffer{};
  const std::size_t length = std::min<std::size_t>(caps->inputReportLength, buffer.size());
  for (int attempt = 0; attempt < 10; ++attempt) {
    buffer.fill(0xEE);
    OnAnotherThread<HidReadResult> read(
        [&] { return handle->Read(std::span<std::uint8_t>(buffer.data(), length)); });
    if (read.ReturnedWithin(kBlocked)) {
      ASSERT_EQ(read.Get().status, HidReadStatus::kReport) << "a read ended with no report";
      continue;
    }
    handle->CancelIo();
    EXPECT_EQ(read.Get().status, HidReadStatus::kCancelled);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xEE; }));
    return;
  }
  FAIL() << "no read blocked: the interface kept sending reports";
}

// --- device notifications ----------------------------------------------------------------------

TEST(Win32HidNotificationsTest, RegistersAndWithdrawsOnARealWindow) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  const HDEVNOTIFY registration = RegisterHidNotifications(window);
  EXPECT_NE(registration, nullptr);
  EXPECT_TRUE(UnregisterHidNotifications(registration));
  EXPECT_FALSE(UnregisterHidNotifications(nullptr));
  DestroyWindow(window);
}

// A broadcast record as the system lays one out: size, device type, reserved, class, then the
// name from byte 28. `statedSize` overrides the size field to show how far the decoder reads.
class BroadcastRecord {
 public:
  BroadcastRecord(DWORD deviceType, const std::wstring& name, std::optional<DWORD> statedSize) {
    const std::size_t bytes = 28 + (name.size() + 1) * sizeof(wchar_t);
    words_.assign((bytes + 3) / 4, 0);
    auto* raw = reinterpret_cast<unsigned char*>(words_.data());
    const DWORD size = statedSize.value_or(static_cast<DWORD>(bytes));
    std::memcpy(raw, &size, sizeof(size));
    std::memcpy(raw + 4, &deviceType, sizeof(deviceType));
    std::memcpy(raw + 28, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  }
  LPARAM lparam() const { return reinterpret_cast<LPARAM>(words_.data()); }

 private:
  std::vector<std::uint32_t> words_;  // keeps the record 4-byte aligned
};

struct DecodeCase {  // NOLINT(clang-analyzer-optin.performance.Padding): a table laid out to be
                     // read
  const char* label;
  WPARAM eventType;
  bool nullData;
  DWORD deviceType;
  std::wstring name;
  std::optional<DWORD> statedSize;
  bool decoded;
  DeviceChangeKind kind;
  bool isInterface;
  std::string path;
};

TEST(Win32HidNotificationsTest, DecodesDeviceChangeRecords) {
  constexpr auto kArrival = DeviceChangeKind::kArrival;
  constexpr auto kRemoval = DeviceChangeKind::kRemoval;
  constexpr auto kOther = DeviceChangeKind::kOther;
  const std::wstring path = L"\\\\?\\HID#VID_10C4&PID_F402#7&1a2b&0&0000#{4d1e55b2}";
  const std::string pathUtf8 = "\\\\?\\HID#VID_10C4&PID_F402#7&1a2b&0&0000#{4d1e55b2}";
  const DecodeCase cases[] = {
      {"arrival of an interface", DBT_DEVICEARRIVAL, false, DBT_DEVTYP_DEVICEINTERFACE, path,
       std::nullopt, true, kArrival, true, pathUtf8},
      {"removal of an interface", DBT_DEVICEREMOVECOMPLETE, false, DBT_DEVTYP_DEVICEINTERFACE, path,
       std::nullopt, true, kRemoval, true, pathUtf8},
      {"arrival of a volume", DBT_DEVICEARRIVAL, false, DBT_DEVTYP_VOLUME, L"", std::nullopt, true,
       kArrival, false, ""},
      {"removal of a port", DBT_DEVICEREMOVECOMPLETE, false, DBT_DEVTYP_PORT, L"COM3", std::nullopt,
       true, kRemoval, false, ""},
      {"arrival with no record", DBT_DEVICEARRIVAL, true, 0, L"", std::nullopt, true, kArrival,
       false, ""},
      {"removal with no record", DBT_DEVICEREMOVECOMPLETE, true, 0, L"", std::nullopt, true,
       kRemoval, false, ""},
      {"name read no further than the stated size", DBT_DEVICEREMOVECOMPLETE, false,
       DBT_DEVTYP_DEVICEINTERFACE, L"ABCDEFGH", 28 + 4 * sizeof(wchar_t), true, kRemoval, true,
       "ABCD"},
      {"interface record too short for a name", DBT_DEVICEARRIVAL, false,
       DBT_DEVTYP_DEVICEINTERFACE, L"ABCD", 28, true, kArrival, false, ""},
      {"name beyond ASCII comes out as UTF-8", DBT_DEVICEARRIVAL, false, DBT_DEVTYP_DEVICEINTERFACE,
       L"\\\\?\\hid#caf\u00e9", std::nullopt, true, kArrival, true, "\\\\?\\hid#caf\xc3\xa9"},
      {"query remove is not decoded", DBT_DEVICEQUERYREMOVE, false, DBT_DEVTYP_DEVICEINTERFACE,
       path, std::nullopt, false, kOther, false, ""},
      {"remove pending is not decoded", DBT_DEVICEREMOVEPENDING, false, DBT_DEVTYP_DEVICEINTERFACE,
       path, std::nullopt, false, kOther, false, ""},
      {"device nodes changed is not decoded", DBT_DEVNODES_CHANGED, true, 0, L"", std::nullopt,
       false, kOther, false, ""},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    const BroadcastRecord record(c.deviceType, c.name, c.statedSize);
    const auto change = DecodeDeviceChange(c.eventType, c.nullData ? 0 : record.lparam());
    ASSERT_EQ(change.has_value(), c.decoded);
    if (!change) {
      continue;
    }
    EXPECT_EQ(change->kind, c.kind);
    EXPECT_EQ(change->isInterface, c.isInterface);
    if (c.isInterface) {
      EXPECT_EQ(change->interfacePath, c.path);
    }
  }
}

// --- the overlapped handle ---------------------------------------------------------------------

// A message pipe standing in for a device: the handle under test wraps the client end, opened
// overlapped, and the test plays the device on the server end. A second handle to the client
// end lets the test see whether data is still waiting, i.e. whether a read took it.
class PipeDevice {
 public:
  PipeDevice() {
    static std::atomic<unsigned> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\quellmark-hid-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter++);
    server_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 256, 256,
                               0, nullptr);
    client_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED, nullptr);
    if (client_ != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      SetNamedPipeHandleState(client_, &mode, nullptr, nullptr);
      DuplicateHandle(GetCurrentProcess(), client_, GetCurrentProcess(), &observer_, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    }
  }
  PipeDevice(const PipeDevice&) = delete;
  PipeDevice& operator=(const PipeDevice&) = delete;
  ~PipeDevice() {
    CloseDeviceEnd();
    if (observer_ != nullptr) {
      CloseHandle(observer_);
    }
    if (client_ != INVALID_HANDLE_VALUE) {
      CloseHandle(client_);  // only when no handle took it over
    }
  }

  bool ok() const {
    return server_ != INVALID_HANDLE_VALUE && client_ != INVALID_HANDLE_VALUE &&
           observer_ != nullptr;
  }
  // The client end, wrapped; the pipe then belongs to the handle.
  std::unique_ptr<Win32HidHandle> TakeHandle() {
    return Win32HidHandle::Adopt(std::exchange(client_, INVALID_HANDLE_VALUE));
  }

  bool Send(const std::vector<std::uint8_t>& report) {
    DWORD written = 0;
    return WriteFile(server_, report.data(), static_cast<DWORD>(report.size()), &written,
                     nullptr) &&
           written == report.size();
  }
  // One message from the handle's side; empty when none came within two seconds or the read
  // failed. It never blocks for good, so a lost write fails the test instead of hanging it.
  std::vector<std::uint8_t> Receive() {
    for (int waited = 0; WaitingAtDevice() == 0 && waited < 2000; waited += 5) {
      Sleep(5);
    }
    if (WaitingAtDevice() == 0 || WaitingAtDevice() == 0xFFFFFFFF) {
      return {};
    }
    std::vector<std::uint8_t> message(256);
    DWORD got = 0;
    if (!ReadFile(server_, message.data(), static_cast<DWORD>(message.size()), &got, nullptr)) {
      return {};
    }
    message.resize(got);
    return message;
  }
  // Bytes waiting for the handle's side to read.
  DWORD Waiting() const { return Available(observer_); }
  // Bytes the handle has written that the device end has not read yet.
  DWORD WaitingAtDevice() const { return Available(server_); }
  void CloseDeviceEnd() {
    if (server_ != INVALID_HANDLE_VALUE) {
      CloseHandle(std::exchange(server_, INVALID_HANDLE_VALUE));
    }
  }

 private:
  static DWORD Available(HANDLE end) {
    DWORD available = 0;
    if (!PeekNamedPipe(end, nullptr, 0, nullptr, &available, nullptr)) {
      return 0xFFFFFFFF;
    }
    return available;
  }

  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
  HANDLE observer_ = nullptr;
};

std::vector<std::uint8_t> Pattern(std::size_t length, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<std::uint8_t>(first + i);
  }
  return bytes;
}

TEST(Win32HidHandleTest, ReportsArriveWithTheirTrueCountAndZerosBehindThem) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  auto handle = device.TakeHandle();
  ASSERT_NE(handle, nullptr);

  const auto shortReport = Pattern(10, 0x02);
  const auto fullReport = Pattern(64, 0x80);
  ASSERT_TRUE(device.Send(shortReport));
  ASSERT_TRUE(device.Send(fullReport));

  std::array<std::uint8_t, 64> buffer{};
  buffer.fill(0xEE);
  HidReadResult result = handle->Read(buffer);
  ASSERT_EQ(result.status, HidReadStatus::kReport);
  ASSERT_EQ(result.count, 10);
  EXPECT_TRUE(std::equal(shortReport.begin(), shortReport.end(), buffer.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + 10, buffer.end(), [](auto b) { return b == 0; }));

  result = handle->Read(buffer);
  ASSERT_EQ(result.status, HidReadStatus::kReport);
  ASSERT_EQ(result.count, 64);
  EXPECT_TRUE(std::equal(fullReport.begin(), fullReport.end(), buffer.begin()));
}

// The read the system held must be over when Read() returns: a message sent afterwards is still
// waiting in the pipe, and the caller's buffer was never written.
TEST(Win32HidHandleTest, BlockedReadEndsOnCancelFromAnotherThreadAndLetsGo) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  auto handle = device.TakeHandle();
  ASSERT_NE(handle, nullptr);

  std::array<std::uint8_t, 64> buffer{};
  buffer.fill(0xEE);
  OnAnotherThread<HidReadResult> read([&] { return handle->Read(buffer); });
  EXPECT_FALSE(read.ReturnedWithin(kBlocked)) << "a read with nothing to read returned";
  handle->CancelIo();
  const HidReadResult result = read.Get();
  EXPECT_EQ(result.status, HidReadStatus::kCancelled);
  EXPECT_EQ(result.count, 0);

  ASSERT_TRUE(device.Send(Pattern(8, 0x02)));
  EXPECT_EQ(device.Waiting(), 8U);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xEE; }));

  // The cancel is for good: a report waiting is not read either.
  EXPECT_EQ(handle->Read(buffer).status, HidReadStatus::kCancelled);
  EXPECT_EQ(device.Waiting(), 8U);
}

// Standing in for an unplug while a read is pending: the device end goes away.
TEST(Win32HidHandleTest, ReadEndsAsAFailureWhenTheOtherEndGoes) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  auto handle = device.TakeHandle();
  ASSERT_NE(handle, nullptr);

  std::array<std::uint8_t, 64> buffer{};
  buffer.fill(0xEE);
  OnAnotherThread<HidReadResult> read([&] { return handle->Read(buffer); });
  EXPECT_FALSE(read.ReturnedWithin(kBlocked)) << "a read with nothing to read returned";
  device.CloseDeviceEnd();
  EXPECT_EQ(read.Get().status, HidReadStatus::kFailed);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](auto b) { return b == 0xEE; }));
}

TEST(Win32HidHandleTest, WriteOnAnInvalidHandleFailsWithTheInvalidHandleCode) {
  auto handle = Win32HidHandle::Adopt(INVALID_HANDLE_VALUE);
  ASSERT_NE(handle, nullptr);
  const auto report = Pattern(64, 0x02);
  const HidWriteStart start = handle->StartWrite(report);
  EXPECT_EQ(start.status, HidWriteStatus::kFailed);
  EXPECT_EQ(start.error, 6U);
  EXPECT_EQ(start.error, Win32HidBackend().InvalidHandleError());
  handle->FinishWrite();  // nothing pending: returns at once

  std::array<std::uint8_t, 64> buffer{};
  EXPECT_EQ(handle->Read(buffer).status, HidReadStatus::kFailed);
}

TEST(Win32HidHandleTest, WriteSendsTheReportAsItWasWhenStarted) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  auto handle = device.TakeHandle();
  ASSERT_NE(handle, nullptr);

  auto report = Pattern(64, 0x02);
  const auto sent = report;
  const HidWriteStart start = handle->StartWrite(report);
  ASSERT_NE(start.status, HidWriteStatus::kFailed) << start.error;
  std::fill(report.begin(), report.end(), std::uint8_t{0});  // the caller reuses its buffer
  handle->FinishWrite();
  EXPECT_EQ(device.Receive(), sent);

  // A second write after the first was collected.
  ASSERT_NE(handle->StartWrite(Pattern(64, 0x40)).status, HidWriteStatus::kFailed);
  handle->FinishWrite();
  EXPECT_EQ(device.Receive(), Pattern(64, 0x40));
}

// Fills the pipe until a write stays pending. The count of writes started, or -1 when none
// stayed pending.
int WriteUntilPending(HidHandle& handle, int limit) {
  for (int i = 0; i < limit; ++i) {
    const HidWriteStart start = handle.StartWrite(Pattern(64, static_cast<std::uint8_t>(i)));
    if (start.status == HidWriteStatus::kPending) {
      return i + 1;
    }
    if (start.status == HidWriteStatus::kFailed) {
      return -1;
    }
  }
  return -1;
}

// What the device end can read once no write is in flight any more.
std::vector<std::vector<std::uint8_t>> Drain(PipeDevice& device) {
  std::vector<std::vector<std::uint8_t>> messages;
  while (device.WaitingAtDevice() > 0 && device.WaitingAtDevice() != 0xFFFFFFFF) {
    messages.push_back(device.Receive());
  }
  return messages;
}

// Each write went out whole and in order; the last may be missing when it was cancelled.
void ExpectWholeWritesInOrder(const std::vector<std::vector<std::uint8_t>>& messages, int started) {
  ASSERT_GE(static_cast<int>(messages.size()), started - 1);
  ASSERT_LE(static_cast<int>(messages.size()), started);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(messages[i], Pattern(64, static_cast<std::uint8_t>(i)));
  }
}

// A write started while another is in flight waits for it rather than reuse its buffer and
// record: it returns only once the device has taken the earlier one.
TEST(Win32HidHandleTest, AWriteWaitsForTheOneInFlight) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  auto handle = device.TakeHandle();
  ASSERT_NE(handle, nullptr);
  const int started = WriteUntilPending(*handle, 200);
  ASSERT_GT(started, 0);

  OnAnotherThread<HidWriteStart> next(
      [&] { return handle->StartWrite(Pattern(64, static_cast<std::uint8_t>(started))); });
  EXPECT_FALSE(next.ReturnedWithin(kBlocked))
      << "a write started while the earlier one was still in flight";
  std::vector<std::vector<std::uint8_t>> received;
  received.push_back(device.Receive());
  EXPECT_NE(next.Get().status, HidWriteStatus::kFailed);
  for (int i = 0; i < started; ++i) {
    received.push_back(device.Receive());
  }
  handle->FinishWrite();
  ExpectWholeWritesInOrder(received, started + 1);  // every one arrived: none was lost
}

TEST(Win32HidHandleTest, APendingWriteEndsOnCancel) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  auto handle = device.TakeHandle();
  ASSERT_NE(handle, nullptr);
  const int started = WriteUntilPending(*handle, 200);
  ASSERT_GT(started, 0);

  handle->CancelIo();
  // Would block for good if the cancel did not reach the write; the link's own cancel is not
  // the adapter's failure, so nothing is there to report.
  EXPECT_EQ(handle->FinishWrite().status, HidWriteStatus::kDone);
  handle.reset();
  ExpectWholeWritesInOrder(Drain(device), started);
}

TEST(Win32HidHandleTest, DestroyingTheHandleWithAWritePendingCancelsItFirst) {
  PipeDevice device;
  ASSERT_TRUE(device.ok());
  auto handle = device.TakeHandle();
  ASSERT_NE(handle, nullptr);
  const int started = WriteUntilPending(*handle, 200);
  ASSERT_GT(started, 0);

  handle.reset();
  ExpectWholeWritesInOrder(Drain(device), started);
}

}  // namespace
}  // namespace quellmark
