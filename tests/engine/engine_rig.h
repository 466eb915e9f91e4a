// An engine wired to fakes and to a small executable held in memory, plus the adapter's answers
// as reports. Fields are public so that a case can set exactly the situation it is about.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "bundle/bundle_loader.h"
#include "engine/update_engine.h"
#include "tests/engine/engine_fakes.h"
#include "tests/support/memory_exe_file.h"
#include "tests/support/recording_log.h"

namespace quellmark {

// The engine's state, writable: for a case that sets up a situation no sequence of events
// reaches, or that drives the streaming calls with the engine's own cursors. Everything else
// reads through View() as the front ends do. The engine's builders, streaming calls and version
// comparison, each of which a case checks alone, are its own and reached only from here.
struct EngineTestAccess {
  static EngineView& State(UpdateEngine& engine) { return engine; }

  using Builder = void (UpdateEngine::*)();
  static constexpr Builder kSendImageInfoOrJump = &UpdateEngine::SendImageInfoOrJump;
  static constexpr Builder kSendStatusRequest = &UpdateEngine::SendStatusRequest;
  static constexpr Builder kSendVersionRequest = &UpdateEngine::SendVersionRequest;
  static constexpr Builder kSendEraseRequest = &UpdateEngine::SendEraseRequest;
  static constexpr Builder kSendChecksumRequest = &UpdateEngine::SendChecksumRequest;
  static constexpr Builder kSendChip1Prepare = &UpdateEngine::SendChip1Prepare;
  static constexpr Builder kSendChip1Enable = &UpdateEngine::SendChip1Enable;
  static constexpr Builder kSendChip1Erase = &UpdateEngine::SendChip1Erase;
  static constexpr Builder kSendChip1Verify = &UpdateEngine::SendChip1Verify;
  static constexpr Builder kSendChip1End = &UpdateEngine::SendChip1End;
  static constexpr Builder kSendChip2Start = &UpdateEngine::SendChip2Start;

  using Sender = void (UpdateEngine::*)(std::uint32_t& offset, std::uint32_t& remaining);
  static constexpr Sender kSendSlice = &UpdateEngine::SendSlice;
  static constexpr Sender kSendPagedSlice = &UpdateEngine::SendPagedSlice;

  static bool CompareVersions(UpdateEngine& engine, const std::array<std::uint8_t, 4>& f,
                              const std::array<std::uint8_t, 4>& d) {
    return engine.CompareVersions(f, d);
  }
};

}  // namespace quellmark

namespace quellmark::test {

using Images = std::array<std::vector<std::uint8_t>, kImageCount>;

// Bytes that differ from image to image and from position to position, so a slice read from
// the wrong place shows.
inline std::vector<std::uint8_t> PatternImage(std::size_t length, unsigned seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + std::size_t{seed} * 31 + i / 256 + 1);
  }
  return bytes;
}

inline Images SmallImages() {
  return {PatternImage(100, 0), PatternImage(70, 1), PatternImage(60, 2), PatternImage(5, 3),
          PatternImage(300, 4)};
}

// A report the adapter sends in answer to `command`: the command echoed around the signature,
// then the result bytes from byte 5 on.
inline IspReport Reply(std::uint8_t command, std::initializer_list<std::uint8_t> result = {}) {
  IspReport report{};
  report[1] = command;
  report[2] = kSignature0;
  report[3] = kSignature1;
  report[4] = command;
  std::copy(result.begin(), result.end(), report.begin() + 5);
  return report;
}
inline IspReport StatusReply(bool bootLoader) {
  return Reply(USBUID_ISP_EFM8_CMD_DEVICE_STATUS, {static_cast<std::uint8_t>(bootLoader ? 1 : 0)});
}
inline IspReport SumReply(std::uint8_t command, std::uint16_t sum) {
  return Reply(command, {static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum)});
}
// The adapter's answer to a slice; the engine does not look into it, and it is no valid reply.
inline IspReport SliceAnswer() { return IspReport{}; }

inline bool IsSlice(const IspReport& report) {
  return !(report[2] == kSignature0 && report[3] == kSignature1);
}

class EngineRig {
 public:
  explicit EngineRig(Images images = SmallImages(), ReadFaults faults = {})
      : images_(std::move(images)) {
    std::vector<std::uint8_t> exe(16, 0xEE);  // stands in for the program
    for (std::size_t k = 0; k < kImageCount; ++k) {
      bundle.imageOffset[k] = static_cast<std::uint32_t>(exe.size());
      bundle.imageLength[k] = static_cast<std::uint32_t>(images_[k].size());
      exe.insert(exe.end(), images_[k].begin(), images_[k].end());
      exe.insert(exe.end(), 3, 0xEE);  // a gap, so neighbouring images cannot pass for each other
    }
    exeBytes = exe;
    bundle.exeSize = static_cast<std::uint32_t>(exe.size());
    bundle.exeFile = std::make_unique<MemoryExeFile>(std::move(exe), faults);
    bundle.fileVersion = {'V', 3, 0, 9};
    bundle.image0Sum = AdditiveChecksum(images_[0]);
    bundle.image4Sum = AdditiveChecksum(images_[4]);
    bundle.planCode = '1';
    bundle.bundleVendorId = 0x10C4;
    bundle.bundleProductId = 0xF402;
    bundle.bundleLoaded = true;
    engine.SetOutcomeHandler([this](const UpdateOutcome& outcome) {
      outcomes.push_back({outcome, engine.View().updateState});
    });
  }

  const std::vector<std::uint8_t>& Image(std::size_t k) const { return images_[k]; }

  void Deliver(const IspReport& report) { engine.OnIspReport(report, kReportSize); }

  // Answers slices for as long as each answer brings another one; returns how many it answered.
  int AnswerSlices() {
    int answered = 0;
    while (!link.sent.empty() && IsSlice(link.sent.back())) {
      const std::size_t before = link.sent.size();
      Deliver(SliceAnswer());
      ++answered;
      if (link.sent.size() == before) {
        break;
      }
    }
    return answered;
  }

  // The adapter attached and detected, ready for the Update button.
  void MakeReady(bool bootLoader) {
    link.Attach();
    EngineTestAccess::State(engine).ispMode = bootLoader;
    EngineTestAccess::State(engine).deviceReady = true;
  }

  // Runs the microcontroller's update from a boot loader up to the checksum request.
  void DriveToMcuChecksum() {
    MakeReady(true);
    engine.OnUpdate();
    Deliver(Reply(USBUID_ISP_EFM8_CMD_ERASE, {0}));
    AnswerSlices();
  }

  // Starts a chip 1 update and answers prepare, enable and erase, so that the first slice of
  // image 4 has gone out.
  void DriveToChip1Image() {
    bundle.planCode = '3';
    MakeReady(false);
    engine.OnUpdate();
    Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, {0}));
    Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_ENABLE, {0}));
    Deliver(Reply(USBUID_ISP_EFM8_CMD_CHIP1_ERASE, {0}));
  }

  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    for (const auto& entry : log.entries) {
      texts.push_back(entry.text);
    }
    return texts;
  }

  // Forgets what was recorded so far, so that a case sees only what its own action did.
  void ClearRecords() {
    log.entries.clear();
    link.sent.clear();
    link.calls.clear();
    ui.calls.clear();
    ui.progress.clear();
    resultFile.created.clear();
    resultFile.appends.clear();
    outcomes.clear();
  }

  RecordingLog log;
  FakeHidLink link;
  FakeEngineUi ui;
  FakeResultFile resultFile;
  BundleInfo bundle;
  std::vector<std::uint8_t> exeBytes;
  UpdateEngine engine{bundle, link, log, ui, resultFile};
  // Each ending the engine told, with the state it had stored by then.
  struct Told {
    UpdateOutcome outcome;
    UpdateState state;
  };
  std::vector<Told> outcomes;

 private:
  Images images_;
};

}  // namespace quellmark::test
