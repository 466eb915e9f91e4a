#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/isp_report.h"
#include "sim/sim_config.h"
#include "sim/sim_flash.h"

namespace quellmark {

// One report as it arrives, in the terms fault points are written in.
struct SimArrival {
  bool isSlice = false;
  std::uint8_t command = 0;  // requests
  // Slices: the image the running firmware has open for them, if any.
  std::optional<SimTarget> target;
  // The n-th arrival, from 1: of this command code, or of slices for this target.
  std::uint32_t ordinal = 0;
};

// What the adapter's IMAGE_INFO carried: the application the boot loader will start next.
struct SimImageInfo {
  std::uint16_t sum = 0;
  std::uint16_t length = 0;
  std::array<std::uint8_t, 4> version{};
};

// How a slice fared; the device's answer to a slice carries it in byte 4.
enum class SliceStatus : std::uint8_t {
  kStored = 0,
  kBadTrailer = 1,
  kBadLength = 2,
  kBadSequence = 3,
  kNoImageOpen = 4,
  kStoredAcrossPage = 5,  // kept, but chip 1 pages must not be crossed
};

// Why a request was refused; the refusal carries it in byte 5.
enum class Refusal : std::uint8_t { kUnknownCommand = 1, kNoTrailer = 2, kOtherFirmware = 3 };

// Byte 1 of a refusal, where a reply would echo the command: the tool then never takes a
// refusal for an answer to its status or version request.
inline constexpr std::uint8_t kRefusalMark = 0xEE;

// The adapter's microcontroller as the tool sees it over HID: the application firmware (which
// relays to chips 1 and 2) and the ISP boot loader, with the memory of all three targets. It
// knows nothing of the bus or of time: the adapter around it decides when a report arrives and
// when the answer leaves.
//
// Every report gets exactly one answer except JUMP_ISP in the application, which restarts, and
// a report whose id is not the adapter's output report id: its HID interface ignores it, as a
// device ignores a report it does not declare (recorded as a protocol error all the same).
// A report that breaks the protocol is recorded in protocolErrors() and still answered, so
// that a host that waits for each answer runs on and the fault shows in the outcome:
// - a request with an unknown code, without its trailer, or meant for the other firmware gets
//   a refusal: byte 1 kRefusalMark, 0xFE 0xFF, byte 4 the code, byte 5 the Refusal;
// - a slice gets its usual answer (bytes 1-3 echo length and sequence, byte 4 the
//   SliceStatus) and is stored only when its status says so.
// Slices are taken only into an open image: image 0 after a successful ERASE, chip 1 after its
// erase has completed, chip 2 after CHIP2_START. A slice numbered 1 in the middle of chip 2's
// first file starts its second file.
class SimFirmware {
 public:
  explicit SimFirmware(const SimConfig& config);

  // Power-up: the boot loader runs when the application is not complete (erased since the
  // last IMAGE_INFO, or configured to start there), else the application, reporting the
  // version of the last IMAGE_INFO if there was one. Memory survives; open images do not.
  void PowerUp();
  // The restart that JUMP_ISP asked for.
  void EnterBootLoader();

  // Classifies and counts one arrival; call once per report, before Handle. A report with
  // another id than the adapter's is no arrival: it reaches no point (ordinal 0).
  SimArrival Count(const IspReport& report);
  // What Count would say of `report`, counting nothing: for a report that never arrives.
  SimArrival Peek(const IspReport& report) const;

  struct Outcome {
    std::optional<IspReport> answer;
    bool jumpToBootLoader = false;
  };
  Outcome Handle(const IspReport& report);

  bool inBootLoader() const { return bootLoader_; }
  // What DEVICE_VERSION answers in the application.
  const std::array<std::uint8_t, 4>& reportedVersion() const { return version_; }
  const std::optional<SimImageInfo>& imageInfo() const { return imageInfo_; }
  // Byte 5 of the last ERASE: the 512-byte blocks the tool asked for.
  std::uint8_t lastEraseBlocks() const { return lastEraseBlocks_; }

  const SimFlash& image0() const { return image0_; }
  const SimFlash& chip1() const { return chip1_; }
  const SimFlash& chip2File1() const { return chip2File1_; }
  const SimFlash& chip2File2() const { return chip2File2_; }

  // Counted since construction, across restarts and power cycles.
  std::uint32_t requestCount(std::uint8_t command) const { return requestCounts_[command]; }
  std::uint32_t sliceCount(SimTarget target) const;
  // The first kMaxRecordedErrors protocol errors, in order; later ones are dropped.
  const std::vector<std::string>& protocolErrors() const { return errors_; }
  static constexpr std::size_t kMaxRecordedErrors = 100;

 private:
  void RecordError(std::string error);
  enum class Open : std::uint8_t { kNone, kImage0, kChip1, kChip2 };

  IspReport AnswerApplication(const IspReport& request);
  IspReport AnswerBootLoader(const IspReport& request);
  IspReport HandleSlice(const IspReport& slice);
  SliceStatus TakeSlice(const IspReport& slice);
  void OpenImage(Open image);
  IspReport Refuse(std::uint8_t command, Refusal why, const std::string& error);
  std::optional<SimTarget> OpenTarget() const;
  const char* OpenName() const;

  const SimConfig config_;
  bool bootLoader_ = false;
  bool applicationValid_;
  std::array<std::uint8_t, 4> version_;
  std::optional<SimImageInfo> imageInfo_;
  std::uint8_t lastEraseBlocks_ = 0;
  std::uint32_t chip1BusyLeft_;

  Open open_ = Open::kNone;
  int chip2File_ = 1;
  std::uint16_t nextSequence_ = 1;

  SimFlash image0_;
  SimFlash chip1_;
  SimFlash chip2File1_;
  SimFlash chip2File2_;

  std::array<std::uint32_t, 256> requestCounts_{};
  std::array<std::uint32_t, 3> sliceCounts_{};
  std::vector<std::string> errors_;
};

}  // namespace quellmark
