// The requests the engine sends. Each builder fills its own report, so no two share a buffer,
// and sends it at once; while no adapter is selected the request is dropped without a word and
// the caller carries on as if it had gone out.
#include <algorithm>
#include <array>
#include <cassert>

#include "base/text_format.h"
#include "base/trace.h"
#include "engine/update_engine.h"

namespace quellmark {
namespace {

// The adapter takes each command only under its own request class in byte 1.
constexpr std::uint8_t kClassDevice = 3;   // status, version, image information, restart
constexpr std::uint8_t kClassProgram = 4;  // erase, checksum and the chip commands
// The boot loader's ERASE and CHECKSUM carry no trailer.
constexpr std::uint8_t kNoTrailer = 0;
constexpr std::size_t kPayloadStart = 5;
constexpr std::size_t kPayloadSize = kReportSize - 1 - kPayloadStart;
constexpr std::uint32_t kEraseBlockSize = 512;

constexpr std::uint8_t Byte(std::uint32_t value, int shift) {
  return static_cast<std::uint8_t>(value >> shift);
}

// For the support trail, which is read beside the adapter's own command list.
const char* CommandName(std::uint8_t command) {
  switch (command) {
    case USBUID_ISP_EFM8_CMD_IMAGE_INFO:
      return "IMAGE_INFO";
    case USBUID_ISP_EFM8_CMD_JUMP_ISP:
      return "JUMP_ISP";
    case USBUID_ISP_EFM8_CMD_ERASE:
      return "ERASE";
    case USBUID_ISP_EFM8_CMD_CHECKSUM:
      return "CHECKSUM";
    case USBUID_ISP_EFM8_CMD_DEVICE_STATUS:
      return "DEVICE_STATUS";
    case USBUID_ISP_EFM8_CMD_DEVICE_VERSION:
      return "DEVICE_VERSION";
    case USBUID_ISP_EFM8_CMD_CHIP1_PREPARE:
      return "CHIP1_PREPARE";
    case USBUID_ISP_EFM8_CMD_CHIP1_ENABLE:
      return "CHIP1_ENABLE";
    case USBUID_ISP_EFM8_CMD_CHIP1_ERASE:
      return "CHIP1_ERASE";
    case USBUID_ISP_EFM8_CMD_CHIP1_VERIFY:
      return "CHIP1_VERIFY";
    case USBUID_ISP_EFM8_CMD_CHIP1_END:
      return "CHIP1_END";
    case USBUID_ISP_EFM8_CMD_CHIP2_START:
      return "CHIP2_START";
    default:
      return "?";
  }
}

}  // namespace

std::string SendErrorLine(std::uint32_t code) {
  return FormatText("Send Error,Error Code is:0x%x\r\n", code);
}

void UpdateEngine::OnSendError(std::uint32_t code) {
  uiThread_.Check();
  Log(SendErrorLine(code));
}

void UpdateEngine::SendRequest(std::uint8_t requestClass, std::uint8_t command,
                               std::uint8_t trailer, std::span<const std::uint8_t> payload) {
  assert(payload.size() <= kPayloadSize);
  IspReport report = OutgoingReport();
  report[1] = requestClass;
  report[2] = kSignature0;
  report[3] = kSignature1;
  report[4] = command;
  if (!link_.State().deviceFound) {
    Trace("request %s dropped: no adapter selected", CommandName(command));
    return;
  }
  report[kReportSize - 1] = trailer;
  std::copy(payload.begin(), payload.end(), report.begin() + kPayloadStart);
  // "%zu" is unknown to the Windows C library's printf, whose rules the cross build checks.
  Trace("send request %s (class %u, %u payload bytes)", CommandName(command),
        unsigned{requestClass}, static_cast<unsigned>(payload.size()));
  link_.SendReport(report);
  ++sentCount_;
}

void UpdateEngine::SendImageInfoOrJump() {
  if (!ispMode) {
    SendRequest(kClassDevice, USBUID_ISP_EFM8_CMD_JUMP_ISP, kTrailer);
    return;
  }
  // The protocol carries only the low 16 bits of image 0's length.
  const std::uint32_t length = bundle_.imageLength[0];
  const std::array<std::uint8_t, 8> payload = {
      Byte(bundle_.image0Sum, 8),
      Byte(bundle_.image0Sum, 0),
      Byte(length, 8),
      Byte(length, 0),
      bundle_.fileVersion[0],
      bundle_.fileVersion[1],
      bundle_.fileVersion[2],
      bundle_.fileVersion[3],
  };
  SendRequest(kClassDevice, USBUID_ISP_EFM8_CMD_IMAGE_INFO, kTrailer, payload);
}

void UpdateEngine::SendStatusRequest() {
  SendRequest(kClassDevice, USBUID_ISP_EFM8_CMD_DEVICE_STATUS, kTrailer);
}

void UpdateEngine::SendVersionRequest() {
  SendRequest(kClassDevice, USBUID_ISP_EFM8_CMD_DEVICE_VERSION, kTrailer);
}

void UpdateEngine::SendEraseRequest() {
  const std::uint32_t length = bundle_.imageLength[0];
  const std::uint32_t blocks = length / kEraseBlockSize + (length % kEraseBlockSize != 0 ? 1 : 0);
  // One byte of block count: an image 0 above 255 blocks (130,560 bytes) wraps.
  const std::array<std::uint8_t, 1> payload = {Byte(blocks, 0)};
  SendRequest(kClassProgram, USBUID_ISP_EFM8_CMD_ERASE, kNoTrailer, payload);
}

void UpdateEngine::SendChecksumRequest() {
  const std::uint32_t length = bundle_.imageLength[0];
  const std::array<std::uint8_t, 2> payload = {Byte(length, 8), Byte(length, 0)};
  SendRequest(kClassProgram, USBUID_ISP_EFM8_CMD_CHECKSUM, kNoTrailer, payload);
}

void UpdateEngine::SendChip1Prepare() {
  SendRequest(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, kTrailer);
}

void UpdateEngine::SendChip1Enable() {
  SendRequest(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_ENABLE, kTrailer);
}

void UpdateEngine::SendChip1Erase() {
  SendRequest(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_ERASE, kTrailer);
}

void UpdateEngine::SendChip1Verify() {
  const std::uint32_t length = bundle_.imageLength[4];
  const std::array<std::uint8_t, 4> payload = {Byte(length, 24), Byte(length, 16), Byte(length, 8),
                                               Byte(length, 0)};
  SendRequest(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_VERIFY, kTrailer, payload);
}

void UpdateEngine::SendChip1End() {
  SendRequest(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_END, kTrailer);
}

void UpdateEngine::SendChip2Start() {
  SendRequest(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP2_START, kTrailer);
}

}  // namespace quellmark
