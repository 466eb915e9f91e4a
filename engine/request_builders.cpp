// The requests the engine sends: first their bytes, as pure functions of the values they carry,
// then the engine's builders, which send them. Each builder fills its own report, so no two
// share a buffer, and sends it at once; while no adapter is selected the request is dropped
// without a word and the caller carries on as if it had gone out.
#include "engine/request_builders.h"

#include <algorithm>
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
constexpr std::size_t kSliceDataStart = 4;
constexpr std::uint32_t kEraseBlockSize = 512;

constexpr std::uint8_t Byte(std::uint32_t value, int shift) {
  return static_cast<std::uint8_t>(value >> shift);
}

// For the support trail, which is read beside the adapter's own command list: each command's
// name and the payload its request carries.
struct CommandTrail {
  const char* name;
  std::size_t payloadSize;
};

CommandTrail TrailOf(std::uint8_t command) {
  switch (command) {
    case USBUID_ISP_EFM8_CMD_IMAGE_INFO:
      return {"IMAGE_INFO", 8};
    case USBUID_ISP_EFM8_CMD_JUMP_ISP:
      return {"JUMP_ISP", 0};
    case USBUID_ISP_EFM8_CMD_ERASE:
      return {"ERASE", 1};
    case USBUID_ISP_EFM8_CMD_CHECKSUM:
      return {"CHECKSUM", 2};
    case USBUID_ISP_EFM8_CMD_DEVICE_STATUS:
      return {"DEVICE_STATUS", 0};
    case USBUID_ISP_EFM8_CMD_DEVICE_VERSION:
      return {"DEVICE_VERSION", 0};
    case USBUID_ISP_EFM8_CMD_CHIP1_PREPARE:
      return {"CHIP1_PREPARE", 0};
    case USBUID_ISP_EFM8_CMD_CHIP1_ENABLE:
      return {"CHIP1_ENABLE", 0};
    case USBUID_ISP_EFM8_CMD_CHIP1_ERASE:
      return {"CHIP1_ERASE", 0};
    case USBUID_ISP_EFM8_CMD_CHIP1_VERIFY:
      return {"CHIP1_VERIFY", 4};
    case USBUID_ISP_EFM8_CMD_CHIP1_END:
      return {"CHIP1_END", 0};
    case USBUID_ISP_EFM8_CMD_CHIP2_START:
      return {"CHIP2_START", 0};
    default:
      return {"?", 0};
  }
}

IspReport Request(std::uint8_t requestClass, std::uint8_t command, std::uint8_t trailer,
                  std::span<const std::uint8_t> payload = {}) {
  // The trail tells the payload from this table, so the two must agree.
  assert(payload.size() == TrailOf(command).payloadSize);
  IspReport report = OutgoingReport();
  report[1] = requestClass;
  report[2] = kSignature0;
  report[3] = kSignature1;
  report[4] = command;
  std::copy(payload.begin(), payload.end(), report.begin() + kPayloadStart);
  report[kReportSize - 1] = trailer;
  return report;
}

}  // namespace

IspReport ImageInfoOrJumpRequest(bool ispMode, std::uint16_t image0Sum, std::uint32_t image0Length,
                                 const std::array<std::uint8_t, 4>& fileVersion) {
  if (!ispMode) {
    return Request(kClassDevice, USBUID_ISP_EFM8_CMD_JUMP_ISP, kTrailer);
  }
  const std::array<std::uint8_t, 8> payload = {
      Byte(image0Sum, 8), Byte(image0Sum, 0), Byte(image0Length, 8), Byte(image0Length, 0),
      fileVersion[0],     fileVersion[1],     fileVersion[2],        fileVersion[3],
  };
  return Request(kClassDevice, USBUID_ISP_EFM8_CMD_IMAGE_INFO, kTrailer, payload);
}

IspReport StatusRequest() {
  return Request(kClassDevice, USBUID_ISP_EFM8_CMD_DEVICE_STATUS, kTrailer);
}

IspReport VersionRequest() {
  return Request(kClassDevice, USBUID_ISP_EFM8_CMD_DEVICE_VERSION, kTrailer);
}

IspReport EraseRequest(std::uint32_t image0Length) {
  const std::uint32_t blocks =
      image0Length / kEraseBlockSize + (image0Length % kEraseBlockSize != 0 ? 1 : 0);
  const std::array<std::uint8_t, 1> payload = {Byte(blocks, 0)};
  return Request(kClassProgram, USBUID_ISP_EFM8_CMD_ERASE, kNoTrailer, payload);
}

IspReport ChecksumRequest(std::uint32_t image0Length) {
  const std::array<std::uint8_t, 2> payload = {Byte(image0Length, 8), Byte(image0Length, 0)};
  return Request(kClassProgram, USBUID_ISP_EFM8_CMD_CHECKSUM, kNoTrailer, payload);
}

IspReport Chip1PrepareRequest() {
  return Request(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, kTrailer);
}

IspReport Chip1EnableRequest() {
  return Request(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_ENABLE, kTrailer);
}

IspReport Chip1EraseRequest() {
  return Request(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_ERASE, kTrailer);
}

IspReport Chip1VerifyRequest(std::uint32_t image4Length) {
  const std::array<std::uint8_t, 4> payload = {Byte(image4Length, 24), Byte(image4Length, 16),
                                               Byte(image4Length, 8), Byte(image4Length, 0)};
  return Request(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_VERIFY, kTrailer, payload);
}

IspReport Chip1EndRequest() {
  return Request(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP1_END, kTrailer);
}

IspReport Chip2StartRequest() {
  return Request(kClassProgram, USBUID_ISP_EFM8_CMD_CHIP2_START, kTrailer);
}

SliceReport SliceRequest(std::uint16_t sequence, std::span<const std::uint8_t> data) {
  assert(data.size() <= kSliceSize);
  SliceReport report = OutgoingReport();
  report[1] = static_cast<std::uint8_t>(data.size());
  report[2] = static_cast<std::uint8_t>(sequence);
  report[3] = static_cast<std::uint8_t>(sequence >> 8);
  std::copy(data.begin(), data.end(), report.begin() + kSliceDataStart);
  report[kReportSize - 1] = kTrailer;
  return report;
}

LogMessage SendErrorLine(std::uint32_t code) {
  return LogMessageOf("Send Error,Error Code is:0x%x\r\n", code);
}

void UpdateEngine::OnSendError(std::uint32_t code) {
  uiThread_.Check();
  Log(SendErrorLine(code));
}

void UpdateEngine::SendRequest(const IspReport& request) {
  const CommandTrail trail = TrailOf(request[4]);
  if (!link_.State().deviceFound) {
    Trace("request %s dropped: no adapter selected", trail.name);
    return;
  }
  // "%zu" is unknown to the Windows C library's printf, whose rules the cross build checks.
  Trace("send request %s (class %u, %u payload bytes)", trail.name, unsigned{request[1]},
        static_cast<unsigned>(trail.payloadSize));
  link_.SendReport(request);
  ++sentCount_;
}

void UpdateEngine::SendImageInfoOrJump() {
  SendRequest(ImageInfoOrJumpRequest(ispMode, bundle_.image0Sum, bundle_.imageLength[0],
                                     bundle_.fileVersion));
}

void UpdateEngine::SendStatusRequest() { SendRequest(StatusRequest()); }

void UpdateEngine::SendVersionRequest() { SendRequest(VersionRequest()); }

void UpdateEngine::SendEraseRequest() { SendRequest(EraseRequest(bundle_.imageLength[0])); }

void UpdateEngine::SendChecksumRequest() { SendRequest(ChecksumRequest(bundle_.imageLength[0])); }

void UpdateEngine::SendChip1Prepare() { SendRequest(Chip1PrepareRequest()); }

void UpdateEngine::SendChip1Enable() { SendRequest(Chip1EnableRequest()); }

void UpdateEngine::SendChip1Erase() { SendRequest(Chip1EraseRequest()); }

void UpdateEngine::SendChip1Verify() { SendRequest(Chip1VerifyRequest(bundle_.imageLength[4])); }

void UpdateEngine::SendChip1End() { SendRequest(Chip1EndRequest()); }

void UpdateEngine::SendChip2Start() { SendRequest(Chip2StartRequest()); }

}  // namespace quellmark
