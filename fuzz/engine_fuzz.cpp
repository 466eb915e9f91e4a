// Drives the update engine over the simulated adapter with whatever a user, the bus and a
// misbehaving device can do, and traps the moment one of the engine's promises breaks.
//
// Input: 11 setup bytes, then operations until the input ends (missing bytes read as 0).
//   setup[0]   bits 0-1 plan (mod 3: '1', '2', '3'); bits 2-3 a read fault of the executable
//              (1 failed read, 2 short read); bits 4-7 the read it hits, counting from 1
//   setup[1]   adapter: bit 0 starts in its boot loader, bit 1 erase error, bits 2-3 chip 1
//              error (1 prepare, 2 enable), bit 4 keeps one byte corrupt, bit 5 in chip 1's
//              memory (else image 0's), bits 6-7 answer latency in ms, less one
//   setup[2]   offset of the corrupt byte, times 3
//   setup[3]   bits 0-1 chip 1 busy answers; bits 2-5 last digit of the adapter's version
//              (the bundle carries V309); bits 6-7 fault point: 1 leave at a slice, 2 fall
//              silent at a slice, 3 leave at a command
//   setup[4]   the fault point: slice 1 + value / 4 of target value % 4 (mod 3), or command
//              value % 16
//   setup[5-8] lengths of images 0, 1, 2 and 4, in units of 3 bytes
//   setup[9]   seed of the image bytes
//   setup[10]  bit 0 bundle not loaded, bit 1 adapter of another product, bit 2 result file
//              cannot be written, bit 3 adapter of another version number, bit 4 starts
//              unplugged
// Operations, one byte (mod 8) and its payload:
//   0 t            run the loop t ms, or (t - 127) * 100 ms from t = 128 on
//   1 n b[0..n)    a report whose first n (mod 65) bytes are b, the rest 0, into OnIspReport
//   2 c p0-p3      a well-formed reply to command c carrying p0-p3 in bytes 5-8, likewise
//   3              click Update, if it is shown and enabled
//   4              timer 1 fires
//   5 / 6          unplug / plug in the adapter
//   7              a HID interface arrives
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_loop.h"
#include "bundle/bundle_format.h"
#include "bundle/bundle_loader.h"
#include "engine/update_engine.h"
#include "sim/bus/sim_link.h"
#include "sim/simulated_adapter.h"
#include "tests/support/front_end_doubles.h"
#include "tests/support/memory_exe_file.h"
#include "ui/windowless_controls.h"

namespace quellmark {
namespace {

void Require(bool holds) {
  if (!holds) {
    __builtin_trap();
  }
}

// By number, as the trail prints them: an enum value the machine has no state for must not be
// reached by any sequence of events.
bool IsStateTheMachineUses(UpdateState state) {
  const auto n = static_cast<unsigned>(state);
  return n <= static_cast<unsigned>(UpdateState::kMcuImageEnd) ||
         (n >= static_cast<unsigned>(UpdateState::kEnded) &&
          n <= static_cast<unsigned>(UpdateState::kChip1VerifyAnswer));
}

class Input {
 public:
  explicit Input(std::span<const std::uint8_t> data) : data_(data) {}
  bool AtEnd() const { return at_ >= data_.size(); }
  std::uint8_t Next() { return at_ < data_.size() ? data_[at_++] : std::uint8_t{0}; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

constexpr std::size_t kSetupSize = 11;
constexpr std::size_t kGapSize = kHeaderSize;  // stands where a header would be
constexpr std::uint8_t kGapByte = 0xEE;
constexpr std::uint32_t kImage3Length = 5;  // never sent; only its place counts
constexpr std::uint32_t kLengthUnit = 3;
constexpr std::uint32_t kFirstScanMs = 2000;
constexpr std::uint32_t kSettleMs = 60000;
constexpr std::string_view kSuccessLine = "The firmware update was successful.";

struct Setup {
  char plan = '1';
  test::ReadFaults faults;
  SimConfig sim;
  std::array<std::uint32_t, kImageCount> lengths{};
  std::uint8_t seed = 0;
  bool bundleLoaded = true;
  bool resultFileFails = false;
  bool startUnplugged = false;
};

Setup DecodeSetup(Input& in) {
  std::array<std::uint8_t, kSetupSize> b{};
  for (auto& byte : b) {
    byte = in.Next();
  }
  Setup s;
  s.plan = static_cast<char>('1' + (b[0] & 3) % 3);
  const int readNumber = 1 + (b[0] >> 4);
  s.faults.failReadNumber = (b[0] >> 2 & 3) == 1 ? readNumber : 0;
  s.faults.shortReadNumber = (b[0] >> 2 & 3) == 2 ? readNumber : 0;

  s.sim.startInBootLoader = (b[1] & 1) != 0;
  s.sim.eraseError = (b[1] & 2) != 0;
  s.sim.chip1Error = (b[1] >> 2 & 3) == 1   ? SimChip1Error::kPrepare
                     : (b[1] >> 2 & 3) == 2 ? SimChip1Error::kEnable
                                            : SimChip1Error::kNone;
  if ((b[1] & 0x10) != 0) {
    s.sim.corrupt = SimCorruption{(b[1] & 0x20) != 0 ? SimTarget::kChip1 : SimTarget::kImage0,
                                  std::uint32_t{b[2]} * kLengthUnit};
  }
  // At least 1 ms: with answers due at once the virtual clock never moves, and an exchange the
  // engine repeats without limit (the polled chip 1 erase) would never let a run end.
  s.sim.latencyMs = 1U + (b[1] >> 6);

  s.sim.chip1BusyCount = b[3] & 3;
  s.sim.firmwareVersion = {'V', 3, 0, static_cast<std::uint8_t>(b[3] >> 2 & 0x0F)};
  SimPoint point;
  if ((b[3] >> 6) == 3) {
    point.kind = SimPoint::Kind::kCommand;
    point.command = b[4] & 0x0F;
  } else {
    point.kind = SimPoint::Kind::kSlice;
    point.target = static_cast<SimTarget>((b[4] & 3) % 3);
    point.slice = 1U + (b[4] >> 2);
  }
  if ((b[3] >> 6) == 1 || (b[3] >> 6) == 3) {
    s.sim.leaveAt = point;
  } else if ((b[3] >> 6) == 2) {
    s.sim.silentAt = point;
  }

  s.lengths = {b[5] * kLengthUnit, b[6] * kLengthUnit, b[7] * kLengthUnit, kImage3Length,
               b[8] * kLengthUnit};
  s.seed = b[9];
  s.bundleLoaded = (b[10] & 1) == 0;
  if ((b[10] & 2) != 0) {
    s.sim.productId = 0xF401;
  }
  s.resultFileFails = (b[10] & 4) != 0;
  if ((b[10] & 8) != 0) {
    s.sim.versionNumber = 0x0200;
  }
  s.startUnplugged = (b[10] & 0x10) != 0;
  return s;
}

// Every slice must be exactly the bytes of the image the machine is transferring at the place
// its sequence number stands for, with nothing else in the report. The image is told by the
// state that sends it; the place follows from the cut rules alone: 59 bytes per slice, and for
// chip 1 five slices (59, 59, 59, 59, 20) per 256-byte page.
class SliceOracle {
 public:
  void Check(const IspReport& report, UpdateState state,
             const std::array<std::vector<std::uint8_t>, kImageCount>& images) {
    if (report[2] == kSignature0 && report[3] == kSignature1) {
      return;  // a request; image slices never reach sequence 0xFFFE here
    }
    int image = -1;
    switch (state) {
      case UpdateState::kChip2File1:
        image = 1;
        break;
      case UpdateState::kChip2File2:
        image = 2;
        break;
      case UpdateState::kMcuImage:
        image = 0;
        break;
      case UpdateState::kChip1Image:
        image = 4;
        break;
      default:
        Require(false);  // a slice from a state that sends none
    }
    const auto sequence = static_cast<std::uint32_t>(report[2] | report[3] << 8);
    Require(sequence == 1 || (image == image_ && sequence == sequence_ + 1));
    image_ = image;
    sequence_ = sequence;

    std::uint32_t offset = 0;
    std::uint32_t cut = kSliceSize;
    if (image == 4) {
      const std::uint32_t inPage = (sequence - 1) % 5;
      offset = (sequence - 1) / 5 * kPageSize + inPage * kSliceSize;
      cut = inPage < 4 ? kSliceSize : kPageSize - 4 * kSliceSize;
    } else {
      offset = (sequence - 1) * kSliceSize;
    }
    const std::vector<std::uint8_t>& bytes = images[static_cast<std::size_t>(image)];
    Require(offset < bytes.size());
    const std::uint32_t n =
        std::min<std::uint32_t>(cut, static_cast<std::uint32_t>(bytes.size()) - offset);
    Require(report[0] == kReportId && report[1] == n && report[kReportSize - 1] == kTrailer);
    const auto data = std::span(report).subspan(4, n);
    Require(std::equal(data.begin(), data.end(), bytes.begin() + offset));
    const auto rest = std::span(report).subspan(4 + n, kReportSize - 5 - n);
    Require(std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; }));
  }

 private:
  int image_ = -1;
  std::uint32_t sequence_ = 0;
};

struct Rig;

// The engine's link: the simulated one, with every report checked on its way out.
class WatchedLink final : public HidLink {
 public:
  WatchedLink(Rig& rig, SimLink& link) : rig_(rig), link_(link) {}
  void SetEvents(HidLinkEvents* events) override { link_.SetEvents(events); }
  HidLinkState& State() override { return link_.State(); }
  bool OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                     std::uint16_t versionNumber) override {
    return link_.OpenHidDevice(vendorId, productId, versionNumber);
  }
  void WakeReader() override { link_.WakeReader(); }
  void SendReport(const IspReport& report) override;
  void CloseHidDevice() override { link_.CloseHidDevice(); }
  void StartLinkThreads() override { link_.StartLinkThreads(); }
  void StopLinkThreads() override { link_.StopLinkThreads(); }

 private:
  Rig& rig_;
  SimLink& link_;
};

// The adapter's side of the bus: tells the adapter's own answers from forged ones, and sees
// the moment the adapter leaves the bus, which drops every answer it still owed.
class WatchedPort final : public SimBusPort {
 public:
  WatchedPort(Rig& rig, SimLink& link) : rig_(rig), link_(link) {}
  void DeliverInput(const IspReport& report) override;
  void Detach() override;
  void Attach() override { link_.Attach(); }

 private:
  Rig& rig_;
  SimLink& link_;
};

class WatchedLog final : public MessageLog {
 public:
  explicit WatchedLog(Rig& rig) : rig_(rig) {}
  void AppendLog(std::string text, std::uint32_t colour) override;

 private:
  Rig& rig_;
};

// The pieces wired as a program wires them, with the bundle described straight from an
// in-memory executable: the loader has a fuzzer of its own, and its 512 KiB window would cost
// every run more than the update does.
struct Rig {
  explicit Rig(const Setup& s)
      : setup(s),
        adapter(std::make_unique<SimulatedAdapter>(loop, setup.sim, port)),
        results(setup.resultFileFails) {
    for (std::size_t k = 0; k < kImageCount; ++k) {
      images[k].resize(setup.lengths[k]);
      for (std::size_t i = 0; i < images[k].size(); ++i) {
        images[k][i] =
            static_cast<std::uint8_t>(i * (2U * setup.seed + 1U) + k * 37U + setup.seed + (i >> 8));
      }
    }
    exe.assign(kGapSize, kGapByte);
    for (std::size_t k = 0; k < kImageCount; ++k) {
      exe.insert(exe.end(), kGapSize, kGapByte);
      bundle.imageOffset[k] = static_cast<std::uint32_t>(exe.size());
      bundle.imageLength[k] = setup.lengths[k];
      exe.insert(exe.end(), images[k].begin(), images[k].end());
    }
    exe.insert(exe.end(), kGapSize, kGapByte);
    bundle.exeFile =
        std::make_unique<test::MemoryExeFile>(std::span<const std::uint8_t>(exe), setup.faults);
    bundle.exeSize = static_cast<std::uint32_t>(exe.size());
    bundle.fileVersion = {'V', 3, 0, 9};
    bundle.image0Sum = AdditiveChecksum(images[0]);
    bundle.image4Sum = AdditiveChecksum(images[4]);
    bundle.planCode = setup.plan;
    bundle.bundleVendorId = SimulatedAdapter::kVendorId;
    bundle.bundleProductId = 0xF402;
    bundle.bundleLoaded = setup.bundleLoaded;
    if (!bundle.bundleLoaded) {
      bundle.exeFile.reset();
    }

    link.Carry(adapter.get());
    link.SetEvents(&engine);
    dialog.SetTimerHandler([this](int id) { engine.OnTimer(id); });
    dialog.AcceptProgress();
    watched.StartLinkThreads();
    if (!setup.startUnplugged) {
      adapter->Plug();
    }
    dialog.SetScanTimer(kFirstScanMs);
  }

  void Forge(const IspReport& report) {
    tainted = true;
    engine.OnIspReport(report, static_cast<std::uint16_t>(kReportSize));
  }

  const Setup setup;
  std::array<std::vector<std::uint8_t>, kImageCount> images;
  std::vector<std::uint8_t> exe;
  EventLoop loop{EventLoop::ClockKind::kVirtual};
  test::DiscardProgressView view;
  WindowlessControls dialog{loop, view};
  WatchedLog log{*this};
  SimLink link{loop};
  WatchedPort port{*this, link};
  std::unique_ptr<SimulatedAdapter> adapter;
  WatchedLink watched{*this, link};
  test::MemoryResultFile results;
  BundleInfo bundle;
  UpdateEngine engine{bundle, watched, log, dialog, results};
  SliceOracle slices;
  // The report being handled came from the adapter.
  bool genuine = false;
  // A forged report was handled since the adapter last left the bus. The machine pairs each
  // report with the request in flight, so after a forgery the adapter's own answers can be
  // paired with the wrong request until the adapter's departure drops them all.
  bool tainted = false;
};

void WatchedLink::SendReport(const IspReport& report) {
  Require(IsStateTheMachineUses(rig_.engine.View().updateState));
  rig_.slices.Check(report, rig_.engine.View().updateState, rig_.images);
  link_.SendReport(report);
}

void WatchedPort::DeliverInput(const IspReport& report) {
  const bool outer = rig_.genuine;
  rig_.genuine = true;
  link_.DeliverInput(report);
  rig_.genuine = outer;
}

void WatchedPort::Detach() {
  rig_.tainted = false;
  link_.Detach();
}

void WatchedLog::AppendLog(std::string text, std::uint32_t /*colour*/) {
  Require(IsStateTheMachineUses(rig_.engine.View().updateState));
  if (text.starts_with(kSuccessLine) && rig_.genuine && !rig_.tainted) {
    Require(rig_.adapter->image0Flash() == rig_.images[0]);
  }
}

void RunOperation(Rig& rig, Input& in) {
  constexpr int kOperationCount = 8;
  switch (in.Next() % kOperationCount) {
    case 0: {
      const std::uint8_t t = in.Next();
      const int ms = t < 128 ? t : (t - 127) * 100;
      rig.loop.RunFor(EventLoop::Duration(ms));
      break;
    }
    case 1: {
      IspReport report{};
      const std::size_t n = in.Next() % (kReportSize + 1);
      for (std::size_t i = 0; i < n; ++i) {
        report[i] = in.Next();
      }
      rig.Forge(report);
      break;
    }
    case 2: {
      IspReport report{};
      report[0] = kReportId;
      report[1] = report[4] = in.Next();
      report[2] = kSignature0;
      report[3] = kSignature1;
      for (std::size_t i = 5; i < 9; ++i) {
        report[i] = in.Next();
      }
      rig.Forge(report);
      break;
    }
    case 3: {
      const WindowlessControls::Button& update = rig.dialog.button(ButtonId::kUpdate);
      if (update.shown && update.enabled) {
        rig.engine.OnUpdate();
      }
      break;
    }
    case 4:
      rig.engine.OnTimer(TimerIdOf(EngineTimer::kScan));
      break;
    case 5:
      rig.adapter->Unplug();
      break;
    case 6:
      rig.adapter->Plug();
      break;
    default:
      rig.engine.OnHidArrival();
      break;
  }
  Require(IsStateTheMachineUses(rig.engine.View().updateState));
}

}  // namespace
}  // namespace quellmark

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quellmark::Input in(std::span<const std::uint8_t>(data, size));
  quellmark::Rig rig(quellmark::DecodeSetup(in));
  while (!in.AtEnd()) {
    quellmark::RunOperation(rig, in);
  }
  rig.loop.RunFor(quellmark::EventLoop::Duration(quellmark::kSettleMs));
  quellmark::Require(quellmark::IsStateTheMachineUses(rig.engine.View().updateState));
  return 0;
}
