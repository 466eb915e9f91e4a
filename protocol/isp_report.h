#pragma once

#include <array>
#include <cstdint>

namespace quellmark {

// Every request, reply and image slice is one 64-byte HID report; byte 0 is the report id.
inline constexpr std::size_t kReportSize = 64;
using IspReport = std::array<std::uint8_t, kReportSize>;
// A slice travels in the same 64 bytes: [1] n, [2..3] sequence (little-endian), [4..3+n] data,
// [63] 0x5A.
using SliceReport = IspReport;

inline constexpr std::uint8_t kReportId = 2;
inline constexpr std::uint8_t kSignature0 = 0xFE;
inline constexpr std::uint8_t kSignature1 = 0xFF;
inline constexpr std::uint8_t kTrailer = 0x5A;
inline constexpr std::size_t kSliceSize = 59;
inline constexpr std::size_t kPageSize = 256;

// The command codes the tool uses (0, 1, 6 and 11 are not).
enum : std::uint8_t {
  USBUID_ISP_EFM8_CMD_IMAGE_INFO = 2,
  USBUID_ISP_EFM8_CMD_JUMP_ISP = 3,
  USBUID_ISP_EFM8_CMD_ERASE = 4,
  USBUID_ISP_EFM8_CMD_CHECKSUM = 5,
  USBUID_ISP_EFM8_CMD_DEVICE_STATUS = 7,
  USBUID_ISP_EFM8_CMD_DEVICE_VERSION = 8,
  USBUID_ISP_EFM8_CMD_CHIP1_PREPARE = 9,
  USBUID_ISP_EFM8_CMD_CHIP1_ENABLE = 10,
  USBUID_ISP_EFM8_CMD_CHIP1_ERASE = 12,
  USBUID_ISP_EFM8_CMD_CHIP1_VERIFY = 13,
  USBUID_ISP_EFM8_CMD_CHIP1_END = 14,
  USBUID_ISP_EFM8_CMD_CHIP2_START = 15,
};

// Where every request and slice the tool sends starts: zeros after the report id. The id is
// set here and nowhere else; the link writes what it is given.
inline IspReport OutgoingReport() {
  IspReport report{};
  report[0] = kReportId;
  return report;
}

// A reply echoes its command in bytes 1 and 4 around the signature 0xFE 0xFF.
inline bool IsValidReply(const IspReport& report) {
  return report[1] == report[4] && report[2] == kSignature0 && report[3] == kSignature1;
}

// A 16-bit checksum in a reply: byte 5 high, byte 6 low.
inline std::uint16_t ReplyChecksum(const IspReport& report) {
  return static_cast<std::uint16_t>(report[5] << 8 | report[6]);
}

}  // namespace quellmark
