/*
 * Plays both firmwares as one state machine driven by Handle, which sorts a report into slice,
 * refusal or command and passes commands to the handler for whichever firmware bootLoader_
 * selects. Erase and start commands wipe flash and open an image through OpenImage; TakeSlice then
 * appends data to that flash, guided by open_, chip2File_ and nextSequence_, and checksum commands
 * read it back. IMAGE_INFO marks the application complete, but only PowerUp acts on that. Restarts
 * are left to the caller: Handle merely reports that a jump was asked for. Count and Peek number
 * arrivals without touching any of this state.
 */
#include "sim/sim_firmware.h"

#include <algorithm>
#include <span>

#include "base/text_format.h"

namespace quellmark {
namespace {

constexpr std::uint8_t kDone = 0;
constexpr std::uint8_t kFailed = 1;
// Same value as kFailed: only the command tells them apart, since a 1 from CHIP1_ERASE means poll
// again.
constexpr std::uint8_t kBusy = 1;
constexpr std::uint8_t kIspBit = 0x01;

// A slice holds its sequence number in these two bytes, so the one number whose bytes equal the
// signature would be read as a request.
bool IsRequest(const IspReport& report) {
  return report[2] == kSignature0 && report[3] == kSignature1;
}

bool IsApplicationCommand(std::uint8_t code) {
  switch (code) {
    case USBUID_ISP_EFM8_CMD_DEVICE_STATUS:
    case USBUID_ISP_EFM8_CMD_DEVICE_VERSION:
    case USBUID_ISP_EFM8_CMD_JUMP_ISP:
    case USBUID_ISP_EFM8_CMD_CHIP1_PREPARE:
    case USBUID_ISP_EFM8_CMD_CHIP1_ENABLE:
    case USBUID_ISP_EFM8_CMD_CHIP1_ERASE:
    case USBUID_ISP_EFM8_CMD_CHIP1_VERIFY:
    case USBUID_ISP_EFM8_CMD_CHIP1_END:
    case USBUID_ISP_EFM8_CMD_CHIP2_START:
      return true;
    default:
      return false;
  }
}

// DEVICE_STATUS is in both lists because either firmware answers it; bit 0 of byte 5 then says
// which one is running.
bool IsBootLoaderCommand(std::uint8_t code) {
  switch (code) {
    case USBUID_ISP_EFM8_CMD_DEVICE_STATUS:
    case USBUID_ISP_EFM8_CMD_ERASE:
    case USBUID_ISP_EFM8_CMD_CHECKSUM:
    case USBUID_ISP_EFM8_CMD_IMAGE_INFO:
      return true;
    default:
      return false;
  }
}

// ERASE and CHECKSUM go out with 0 in byte 63: the boot loader knows them by signature and code.
bool NeedsTrailer(std::uint8_t code) {
  return code != USBUID_ISP_EFM8_CMD_ERASE && code != USBUID_ISP_EFM8_CMD_CHECKSUM;
}

unsigned U(std::uint32_t value) { return static_cast<unsigned>(value); }

// Bytes from 5 on start at zero, so a command that sets nothing more answers kDone.
IspReport Reply(std::uint8_t code) {
  IspReport reply{};
  reply[0] = kReportId;
  reply[1] = code;
  reply[2] = kSignature0;
  reply[3] = kSignature1;
  reply[4] = code;
  return reply;
}

// High byte first, unlike a slice's sequence number: 0x1234 goes out as 0x12, 0x34.
void PutChecksum(IspReport& reply, std::uint16_t sum) {
  reply[5] = static_cast<std::uint8_t>(sum >> 8);
  reply[6] = static_cast<std::uint8_t>(sum);
}

std::size_t TargetIndex(SimTarget target) { return static_cast<std::size_t>(target); }

}  // namespace

// startInBootLoader only clears applicationValid_ here; bootLoader_ stays false until PowerUp
// derives it.
SimFirmware::SimFirmware(const SimConfig& config)
    : config_(config),
      applicationValid_(!config.startInBootLoader),
      version_(config.firmwareVersion),
      chip1BusyLeft_(config.chip1BusyCount),
      image0_(config.corrupt && config.corrupt->target == SimTarget::kImage0
                  ? std::optional(config.corrupt->offset)
                  : std::nullopt),
      chip1_(config.corrupt && config.corrupt->target == SimTarget::kChip1
                 ? std::optional(config.corrupt->offset)
                 : std::nullopt) {}

void SimFirmware::PowerUp() {
  bootLoader_ = !applicationValid_;
  // The version changes here and not when IMAGE_INFO arrives, so until a power-up the old one is
  // still reported.
  if (imageInfo_) {
    version_ = imageInfo_->version;
  }
  chip1BusyLeft_ = config_.chip1BusyCount;
  OpenImage(Open::kNone);
}

// applicationValid_ is left alone: a jump with no erase after it returns to the application at the
// next PowerUp.
void SimFirmware::EnterBootLoader() {
  bootLoader_ = true;
  OpenImage(Open::kNone);
}

std::uint32_t SimFirmware::sliceCount(SimTarget target) const {
  return sliceCounts_[TargetIndex(target)];
}

SimArrival SimFirmware::Peek(const IspReport& report) const {
  SimArrival arrival;
  if (report[0] != kReportId) {
    return arrival;
  }
  if (IsRequest(report)) {
    arrival.command = report[4];
    arrival.ordinal = requestCounts_[report[4]] + 1;
    return arrival;
  }
  arrival.isSlice = true;
  // With no image open the target stays empty and the ordinal 0, though the report still counts as
  // a slice in isSlice.
  arrival.target = OpenTarget();
  if (arrival.target) {
    arrival.ordinal = sliceCounts_[TargetIndex(*arrival.target)] + 1;
  }
  return arrival;
}

SimArrival SimFirmware::Count(const IspReport& report) {
  const SimArrival arrival = Peek(report);
  // Ordinal 0 covers both a foreign report id and a slice without an open image, so past this
  // point a slice has a target to dereference.
  if (arrival.ordinal == 0) {
    return arrival;
  }
  if (arrival.isSlice) {
    ++sliceCounts_[TargetIndex(*arrival.target)];
  } else {
    // Counted before any check of the code or trailer, so requests that Handle refuses are
    // included; the table has an entry for each byte value.
    ++requestCounts_[arrival.command];
  }
  return arrival;
}

SimFirmware::Outcome SimFirmware::Handle(const IspReport& report) {
  if (report[0] != kReportId) {
    RecordError(FormatText("report id %u instead of %u: ignored", U(report[0]), U(kReportId)));
    return {};
  }
  if (!IsRequest(report)) {
    return {HandleSlice(report), false};
  }
  const std::uint8_t code = report[4];
  const bool application = IsApplicationCommand(code);
  const bool bootLoader = IsBootLoaderCommand(code);
  // The order of the checks decides which refusal is sent: an unknown code that also lacks its
  // trailer is reported as unknown.
  if (!application && !bootLoader) {
    return {Refuse(code, Refusal::kUnknownCommand, FormatText("unknown command %u", U(code))),
            false};
  }
  if (NeedsTrailer(code) && report[63] != kTrailer) {
    return {Refuse(code, Refusal::kNoTrailer,
                   FormatText("command %u with byte 63 0x%02X instead of the trailer 0x5A", U(code),
                              U(report[63]))),
            false};
  }
  if (bootLoader_ ? !bootLoader : !application) {
    return {Refuse(code, Refusal::kOtherFirmware,
                   FormatText("command %u sent to the %s, which does not take it", U(code),
                              bootLoader_ ? "boot loader" : "application firmware")),
            false};
  }
  if (bootLoader_) {
    return {AnswerBootLoader(report), false};
  }
  // bootLoader_ is not changed here; the caller must follow up with EnterBootLoader. Closing the
  // image already means that a slice arriving in between gets kNoImageOpen.
  if (code == USBUID_ISP_EFM8_CMD_JUMP_ISP) {
    OpenImage(Open::kNone);
    return {std::nullopt, true};
  }
  return {AnswerApplication(report), false};
}

IspReport SimFirmware::AnswerApplication(const IspReport& request) {
  const std::uint8_t code = request[4];
  IspReport reply = Reply(code);
  switch (code) {
    case USBUID_ISP_EFM8_CMD_DEVICE_VERSION:
      std::copy(version_.begin(), version_.end(), reply.begin() + 5);
      break;
    case USBUID_ISP_EFM8_CMD_CHIP1_PREPARE:
      reply[5] = config_.chip1Error == SimChip1Error::kPrepare ? kFailed : kDone;
      break;
    case USBUID_ISP_EFM8_CMD_CHIP1_ENABLE:
      reply[5] = config_.chip1Error == SimChip1Error::kEnable ? kFailed : kDone;
      break;
    case USBUID_ISP_EFM8_CMD_CHIP1_ERASE:
      if (open_ == Open::kChip1) {  // an erase under way takes no slices
        OpenImage(Open::kNone);
      }
      // The host polls by repeating the erase command. With chip1BusyCount 2 the answers are 1, 1,
      // 0, and only the third wipes the flash and opens the image.
      if (chip1BusyLeft_ > 0) {
        --chip1BusyLeft_;
        reply[5] = kBusy;
        break;
      }
      chip1BusyLeft_ = config_.chip1BusyCount;  // the next erase takes as long again
      chip1_.Erase();
      OpenImage(Open::kChip1);
      break;
    case USBUID_ISP_EFM8_CMD_CHIP1_VERIFY: {
      // Big-endian length: bytes 0, 1, 0, 0 give 65,536. Widening before the shift keeps a top
      // byte of 0x80 or more out of the sign bit of an int.
      const std::uint32_t length = std::uint32_t{request[5]} << 24 |
                                   std::uint32_t{request[6]} << 16 |
                                   std::uint32_t{request[7]} << 8 | request[8];
      PutChecksum(reply, chip1_.Checksum(length));
      break;
    }
    case USBUID_ISP_EFM8_CMD_CHIP1_END:
      // Closes chip 1 only; an image open for chip 2 stays open.
      if (open_ == Open::kChip1) {
        OpenImage(Open::kNone);
      }
      break;
    case USBUID_ISP_EFM8_CMD_CHIP2_START:
      // Both files are wiped now because no command separates them later; the slice numbering
      // alone marks the change.
      chip2File1_.Erase();
      chip2File2_.Erase();
      OpenImage(Open::kChip2);
      break;
    default:  // DEVICE_STATUS: the ISP bit stays clear
      break;
  }
  return reply;
}

IspReport SimFirmware::AnswerBootLoader(const IspReport& request) {
  const std::uint8_t code = request[4];
  IspReport reply = Reply(code);
  switch (code) {
    case USBUID_ISP_EFM8_CMD_DEVICE_STATUS:
      reply[5] = kIspBit;
      break;
    case USBUID_ISP_EFM8_CMD_ERASE:
      // Stored before the error check, so a failed erase still shows what was asked for.
      lastEraseBlocks_ = request[5];
      // A failed erase leaves image 0, applicationValid_ and the open image as they were.
      if (config_.eraseError) {
        reply[5] = kFailed;
        break;
      }
      image0_.Erase();
      // From here until IMAGE_INFO a power cycle lands in the boot loader again.
      applicationValid_ = false;
      OpenImage(Open::kImage0);
      break;
    case USBUID_ISP_EFM8_CMD_CHECKSUM:
      PutChecksum(reply,
                  image0_.Checksum(static_cast<std::uint32_t>(request[5] << 8 | request[6])));
      break;
    case USBUID_ISP_EFM8_CMD_IMAGE_INFO:
      // Taken on trust: the boot loader never checks its image against it.
      imageInfo_ = SimImageInfo{
          static_cast<std::uint16_t>(request[5] << 8 | request[6]),
          static_cast<std::uint16_t>(request[7] << 8 | request[8]),
          {request[9], request[10], request[11], request[12]},
      };
      applicationValid_ = true;
      break;
    default:
      break;
  }
  return reply;
}

IspReport SimFirmware::HandleSlice(const IspReport& slice) {
  IspReport answer{};
  answer[0] = kReportId;
  answer[1] = slice[1];
  answer[2] = slice[2];
  answer[3] = slice[3];
  answer[4] = static_cast<std::uint8_t>(TakeSlice(slice));
  return answer;
}

// The checks run before anything is stored or counted, so a rejected slice leaves nextSequence_ as
// it was and the host can send the same number again.
SliceStatus SimFirmware::TakeSlice(const IspReport& slice) {
  const std::uint8_t length = slice[1];
  // Low byte first: bytes 0x01, 0x02 make 513.
  const auto sequence = static_cast<std::uint16_t>(slice[2] | slice[3] << 8);
  if (open_ == Open::kNone) {
    RecordError(FormatText("slice %u arrived with no image open in the %s", U(sequence),
                           bootLoader_ ? "boot loader" : "application firmware"));
    return SliceStatus::kNoImageOpen;
  }
  if (slice[63] != kTrailer) {
    RecordError(FormatText("%s slice %u: byte 63 is 0x%02X instead of the trailer 0x5A", OpenName(),
                           U(sequence), U(slice[63])));
    return SliceStatus::kBadTrailer;
  }
  if (length == 0 || length > kSliceSize) {
    RecordError(
        FormatText("%s slice %u: length %u, expected 1 to 59", OpenName(), U(sequence), U(length)));
    return SliceStatus::kBadLength;
  }
  // nextSequence_ above 1 tells a second start from the first slice of file 1. In file 2 the
  // switch is spent, so another 1 after its first slice is a sequence error.
  if (open_ == Open::kChip2 && sequence == 1 && chip2File_ == 1 && nextSequence_ > 1) {
    chip2File_ = 2;
    nextSequence_ = 1;
  }
  if (sequence != nextSequence_) {
    RecordError(FormatText("%s slice: sequence %u, expected %u", OpenName(), U(sequence),
                           U(nextSequence_)));
    return SliceStatus::kBadSequence;
  }
  ++nextSequence_;
  SimFlash& flash = open_ == Open::kImage0  ? image0_
                    : open_ == Open::kChip1 ? chip1_
                    : chip2File_ == 1       ? chip2File1_
                                            : chip2File2_;
  // Taken before Program, which grows the size; this is where the slice begins.
  const std::size_t offset = flash.size();
  flash.Program(std::span(slice).subspan(4, length));
  // If a page were 256 bytes, 59 bytes at offset 236 would reach 295 and cross, while 20 bytes
  // would end exactly at 256 and fit.
  if (open_ == Open::kChip1 && offset % kPageSize + length > kPageSize) {
    RecordError(FormatText("chip 1 slice %u: %u bytes at offset %u cross a %u-byte page",
                           U(sequence), U(length), U(static_cast<std::uint32_t>(offset)),
                           U(kPageSize)));
    return SliceStatus::kStoredAcrossPage;
  }
  return SliceStatus::kStored;
}

void SimFirmware::RecordError(std::string error) {
  // A host that keeps polling a refused command (the chip 1 erase is polled without limit)
  // must not make the simulator grow without bound: the first errors tell the story.
  if (errors_.size() < kMaxRecordedErrors) {
    errors_.push_back(std::move(error));
  }
}

// Touches no flash: since Program appends, callers opening an image must erase its flash first.
// Numbering restarts at 1 even when closing.
void SimFirmware::OpenImage(Open image) {
  open_ = image;
  chip2File_ = 1;
  nextSequence_ = 1;
}

// Reply puts the code in bytes 1 and 4; only byte 1 is overwritten, so byte 4 still names the
// refused command.
IspReport SimFirmware::Refuse(std::uint8_t command, Refusal why, const std::string& error) {
  RecordError(error);
  IspReport refusal = Reply(command);
  refusal[1] = kRefusalMark;
  refusal[5] = static_cast<std::uint8_t>(why);
  return refusal;
}

// Both chip 2 files map to one target, so their slices share a single running count.
std::optional<SimTarget> SimFirmware::OpenTarget() const {
  switch (open_) {
    case Open::kImage0:
      return SimTarget::kImage0;
    case Open::kChip1:
      return SimTarget::kChip1;
    case Open::kChip2:
      return SimTarget::kChip2;
    case Open::kNone:
      break;
  }
  return std::nullopt;
}

const char* SimFirmware::OpenName() const {
  switch (open_) {
    case Open::kImage0:
      return "image 0";
    case Open::kChip1:
      return "chip 1";
    case Open::kChip2:
      return chip2File_ == 1 ? "chip 2 file 1" : "chip 2 file 2";
    case Open::kNone:
      break;
  }
  return "no image";
}

}  // namespace quellmark
