// Reads, writes and cancellation of a hidraw handle, over a SOCK_SEQPACKET socket pair (one
// report per read and write, as hidraw) and over pipes where the socket pair differs from
// hidraw.
#include "hid/linux/hidraw_handle.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace quellmark {
namespace {

using Report = std::array<std::uint8_t, 64>;

// A handle on one end of a socket pair; the test plays the device on the other end.
class HidrawHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    handle_ = HidrawHandle::Adopt(fds[0]);
    ASSERT_NE(handle_, nullptr);
    device_ = fds[1];
  }
  void TearDown() override { CloseDevice(); }

  void DeviceSends(const std::vector<std::uint8_t>& bytes) const {
    ASSERT_EQ(::write(device_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseDevice() {
    if (device_ >= 0) {
      ::close(device_);
      device_ = -1;
    }
  }

  std::unique_ptr<HidrawHandle> handle_;
  int device_ = -1;
};

TEST_F(HidrawHandleTest, ShortReportReadWithItsCount) {
  DeviceSends({2, 0x10, 0x20, 0x30, 0x40});
  Report buffer{};
  const HidReadResult result = handle_->Read(buffer);
  EXPECT_EQ(result.status, HidReadStatus::kReport);
  ASSERT_EQ(result.count, 5);
  EXPECT_EQ((std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 5)),
            (std::vector<std::uint8_t>{2, 0x10, 0x20, 0x30, 0x40}));
}

TEST_F(HidrawHandleTest, CancelEndsABlockedRead) {
  HidReadResult result;
  std::thread reader([&] {
    Report buffer{};
    result = handle_->Read(buffer);
  });
  // Give the reader time to block; a cancel that comes first must end the read all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  handle_->CancelIo();
  reader.join();
  EXPECT_EQ(result.status, HidReadStatus::kCancelled);
}

TEST_F(HidrawHandleTest, ReportReadyWithCancelWinsThenCancelStays) {
  DeviceSends({2, 0xAA});
  handle_->CancelIo();
  Report buffer{};
  HidReadResult result = handle_->Read(buffer);
  EXPECT_EQ(result.status, HidReadStatus::kReport);
  EXPECT_EQ(result.count, 2);
  // Cancelled for good: no read blocks any more.
  for (int i = 0; i < 2; ++i) {
    result = handle_->Read(buffer);
    EXPECT_EQ(result.status, HidReadStatus::kCancelled);
  }
}

TEST_F(HidrawHandleTest, ZeroByteReadIsNotAnUnplug) {
  CloseDevice();  // the socket now reads 0, which hidraw never says for a device that went
  Report buffer{};
  const HidReadResult result = handle_->Read(buffer);
  EXPECT_EQ(result.status, HidReadStatus::kReport);
  EXPECT_EQ(result.count, 0);
}

TEST_F(HidrawHandleTest, WriteReachesTheDeviceWhole) {
  Report report{};
  for (std::size_t i = 0; i < report.size(); ++i) {
    report[i] = static_cast<std::uint8_t>(i == 0 ? 2 : 0x80 + i);
  }
  const HidWriteStart start = handle_->StartWrite(report);
  EXPECT_EQ(start.status, HidWriteStatus::kDone);
  handle_->FinishWrite();
  // One byte of room more than a report, so that a longer write would show.
  std::array<std::uint8_t, std::tuple_size_v<Report> + 1> received{};
  ASSERT_EQ(::read(device_, received.data(), received.size()), static_cast<ssize_t>(report.size()));
  EXPECT_TRUE(std::equal(report.begin(), report.end(), received.begin()));
}

// A pipe polls HUP without data once its writer has gone, as a hidraw node that was unplugged
// polls ERR|HUP; what was queued before still comes first.
TEST(HidrawHandlePipeTest, HangUpWithoutDataIsGone) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  std::unique_ptr<HidrawHandle> handle = HidrawHandle::Adopt(fds[0]);
  ASSERT_NE(handle, nullptr);
  const std::uint8_t queued[3] = {2, 1, 0};
  ASSERT_EQ(::write(fds[1], queued, sizeof queued), 3);
  ::close(fds[1]);

  Report buffer{};
  HidReadResult result = handle->Read(buffer);
  EXPECT_EQ(result.status, HidReadStatus::kReport);
  EXPECT_EQ(result.count, 3);
  result = handle->Read(buffer);
  EXPECT_EQ(result.status, HidReadStatus::kGone);
}

TEST(HidrawHandlePipeTest, FailedWriteCarriesItsErrno) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[1]);
  // The read end of a pipe refuses writes with EBADF.
  std::unique_ptr<HidrawHandle> handle = HidrawHandle::Adopt(fds[0]);
  ASSERT_NE(handle, nullptr);
  const Report report{2};
  const HidWriteStart start = handle->StartWrite(report);
  EXPECT_EQ(start.status, HidWriteStatus::kFailed);
  EXPECT_EQ(start.error, static_cast<std::uint32_t>(EBADF));
}

}  // namespace
}  // namespace quellmark
