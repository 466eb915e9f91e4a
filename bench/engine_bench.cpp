// What one slice of an update costs the host: the engine's whole path (the read from the
// executable, the progress record, the state machine, the link, the simulated adapter's answer
// through the loop) beside the least any host must do on the same loop and adapter. Both run
// this release's chip 2 images (8,192 and 262,144 bytes) on the virtual clock with no latency,
// so nothing waits and the time is all the host's.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "bundle/bundle_builder.h"
#include "bundle/bundle_format.h"
#include "bundle/bundle_loader.h"
#include "bundle/exe_file.h"
#include "engine/request_builders.h"
#include "engine/update_engine.h"
#include "hid/link_recorder.h"
#include "hid/recording_link.h"
#include "sim/bus/sim_link.h"
#include "sim/simulated_adapter.h"
#include "tests/support/front_end_doubles.h"
#include "tests/support/memory_exe_file.h"
#include "ui/windowless_controls.h"

// Every allocation of the program is counted, so that a benchmark can tell what a slice
// allocates. Relaxed: only the totals around a measured run are read, on the same thread.
namespace {
std::atomic<std::uint64_t> allocationCount{0};
}

void* operator new(std::size_t size) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
// Out of line: inlined into a caller, GCC pairs the free with the replaced operator new and
// reports a mismatch that is not there.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }

namespace quellmark {
namespace {

constexpr std::uint16_t kProductId = 0xF402;

std::uint64_t Allocations() { return allocationCount.load(std::memory_order_relaxed); }

// A program carrying a plan '2' bundle of this release's stand-in images, in memory and as a
// file, made once for every benchmark.
struct Release {
  Release() {
    // Program bytes free of 'Z', so that no header pattern forms outside the bundle.
    exe.resize(100000);
    for (std::size_t i = 0; i < exe.size(); ++i) {
      const auto b = static_cast<std::uint8_t>((i * 131U + 7U) >> 3);
      exe[i] = b == 'Z' ? std::uint8_t{'z'} : b;
    }
    HeaderFields fields;
    fields.plan = '2';
    BundleHeader header;
    ok = ComposeHeader(fields, header).empty();
    ImageSet set;
    for (std::size_t k = 0; k < kImageCount; ++k) {
      images[k] = StandInImage(k);
      set[k] = images[k];
    }
    const std::vector<std::uint8_t> bundle = AssembleBundle(header, set);
    exe.insert(exe.end(), bundle.begin(), bundle.end());

    path = (std::filesystem::temp_directory_path() /
            ("quellmark-engine-bench-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".bin"))
               .string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
    ok = ok && static_cast<bool>(out);
  }
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;
  ~Release() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }

  std::vector<std::uint8_t> exe;
  std::array<std::vector<std::uint8_t>, kImageCount> images;
  std::string path;
  bool ok = false;
};

const Release& TheRelease() {
  static const Release release;
  return release;
}

SimConfig NoLatency() {
  SimConfig config;
  config.latencyMs = 0;
  return config;
}

// The engine as the program wires it, detected and offered the update: the loaded bundle, the
// dialog with its progress display, the link, and an adapter that answers at once.
// `record`: every report recorded to a file on the way, as `--record` and the flight recorder
// do.
struct EngineRig final : public HidLinkEvents {
  EngineRig(const Release& release, bool fromFile, bool record)
      : recorder(record ? std::fopen(RecordingPath().c_str(), "wb") : nullptr, RecordingPath(),
                 RecordingHeader{}, [this] { return loop.Now(); }),
        used(record ? static_cast<HidLink&>(recording) : link) {
    BundleLoaderSeams seams;
    seams.openExecutable = [&release, fromFile]() -> std::unique_ptr<ExeFile> {
      if (fromFile) {
        return OpenExeFile(release.path);
      }
      return std::make_unique<test::MemoryExeFile>(std::span<const std::uint8_t>(release.exe));
    };
    const bool loaded = LoadBundleIntoLog(bundle, seams, log);
    link.Carry(&adapter);
    used.SetEvents(this);
    dialog.SetTimerHandler([this](int id) { engine.OnTimer(id); });
    dialog.AcceptProgress();
    link.StartLinkThreads();
    adapter.Plug();
    engine.ScanDevices();
    loop.RunFor(EventLoop::Duration(0));  // status and version answered: Update is offered
    dialog.KillScanTimer();
    ready = loaded && engine.View().deviceReady && dialog.button(ButtonId::kUpdate).enabled &&
            (!record || !recorder.failed());
  }
  ~EngineRig() override {
    used.SetEvents(nullptr);
    recorder.Close();
    std::error_code ignored;
    std::filesystem::remove(RecordingPath(), ignored);
  }
  EngineRig(const EngineRig&) = delete;
  EngineRig& operator=(const EngineRig&) = delete;

  static std::string RecordingPath() {
    return (std::filesystem::temp_directory_path() / "quellmark-engine-bench-recording.txt")
        .string();
  }

  // The run ends where chip 2 is done and the machine restarts the microcontroller.
  void OnIspReport(const IspReport& report, std::uint16_t count) override {
    engine.OnIspReport(report, count);
    if (engine.View().updateState == UpdateState::kMcuWaitBootLoader) {
      loop.Quit();
    }
  }
  void OnHidArrival() override { engine.OnHidArrival(); }
  void OnAdapterRemoved() override { engine.OnAdapterRemoved(); }
  void OnSendError(std::uint32_t code) override { engine.OnSendError(code); }

  bool Transferred(const Release& release) const {
    return engine.View().updateState == UpdateState::kMcuWaitBootLoader &&
           adapter.chip2File1() == release.images[1] && adapter.chip2File2() == release.images[2] &&
           adapter.protocolErrors().empty();
  }

  EventLoop loop{EventLoop::ClockKind::kVirtual};
  test::DiscardProgressView view;
  WindowlessControls dialog{loop, view};
  test::DiscardLog log;
  SimLink link{loop};
  SimulatedAdapter adapter{loop, NoLatency(), link};
  LinkRecorder recorder;
  RecordingLink recording{link, recorder};
  HidLink& used;  // the link itself, or the recording one over it
  test::MemoryResultFile results;
  BundleInfo bundle;
  UpdateEngine engine{bundle, used, log, dialog, results};
  bool ready = false;
};

// The reports the engine sends for chip 2, made in advance: CHIP2_START, then every slice of
// images 1 and 2.
std::vector<IspReport> PreparedChip2Reports(const Release& release) {
  std::vector<IspReport> reports;
  reports.push_back(Chip2StartRequest());
  for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
    const std::span<const std::uint8_t> image = release.images[k];
    std::uint16_t sequence = 0;
    for (std::size_t at = 0; at < image.size(); at += kSliceSize) {
      const std::size_t n = std::min(kSliceSize, image.size() - at);
      reports.push_back(SliceRequest(++sequence, image.subspan(at, n)));
    }
  }
  return reports;
}

// The least a host can do: on each answer, send the next prepared report.
struct RawRig final : public HidLinkEvents {
  explicit RawRig(std::span<const IspReport> toSend) : reports(toSend) {
    link.Carry(&adapter);
    link.SetEvents(this);
    link.StartLinkThreads();
    adapter.Plug();
    ready = link.OpenHidDevice(SimulatedAdapter::kVendorId, kProductId, kAdapterVersionNumber);
    link.WakeReader();
  }

  void SendNext() {
    if (next < reports.size()) {
      link.SendReport(reports[next++]);
    } else {
      loop.Quit();
    }
  }
  void OnIspReport(const IspReport& /*report*/, std::uint16_t /*count*/) override { SendNext(); }
  void OnHidArrival() override {}
  void OnAdapterRemoved() override {}
  void OnSendError(std::uint32_t /*code*/) override {}

  std::span<const IspReport> reports;
  std::size_t next = 0;
  EventLoop loop{EventLoop::ClockKind::kVirtual};
  test::DiscardLog log;
  SimLink link{loop};
  SimulatedAdapter adapter{loop, NoLatency(), link};
  bool ready = false;
};

void ReportSlices(benchmark::State& state, std::uint64_t slices, std::uint64_t allocations) {
  state.SetItemsProcessed(static_cast<std::int64_t>(slices));
  state.counters["allocs_per_slice"] =
      static_cast<double>(allocations) / static_cast<double>(slices == 0 ? 1 : slices);
  // Seconds per slice, printed with an SI prefix ("468ns").
  state.counters["time_per_slice"] = benchmark::Counter(
      static_cast<double>(slices), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// range(0): 1 reads the slices from a file through the platform's file layer, as the program
// reads its own executable; 0 from memory, which leaves the engine's own cost. range(1): 1
// records every report on the way to a file.
void BM_EngineTransferPlan2(benchmark::State& state) {
  const Release& release = TheRelease();
  const bool fromFile = state.range(0) != 0;
  const bool record = state.range(1) != 0;
  std::uint64_t slices = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<EngineRig>(release, fromFile, record);
    if (!release.ok || !rig->ready) {
      state.SkipWithError("the update was not offered");
      break;
    }
    state.ResumeTiming();
    const std::uint64_t before = Allocations();
    rig->engine.OnUpdate();
    rig->loop.Run();
    allocations += Allocations() - before;
    state.PauseTiming();
    if (!rig->Transferred(release)) {
      state.SkipWithError("chip 2 does not hold images 1 and 2");
      break;
    }
    slices += rig->adapter.sliceCount(SimTarget::kChip2);
    rig.reset();
    state.ResumeTiming();
  }
  ReportSlices(state, slices, allocations);
}
BENCHMARK(BM_EngineTransferPlan2)
    ->ArgNames({"from_file", "record"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

void BM_RawLoopBaseline(benchmark::State& state) {
  const Release& release = TheRelease();
  const std::vector<IspReport> reports = PreparedChip2Reports(release);
  std::uint64_t slices = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<RawRig>(reports);
    if (!rig->ready) {
      state.SkipWithError("the adapter was not found");
      break;
    }
    state.ResumeTiming();
    const std::uint64_t before = Allocations();
    rig->SendNext();
    rig->loop.Run();
    allocations += Allocations() - before;
    state.PauseTiming();
    if (rig->adapter.chip2File1() != release.images[1] ||
        rig->adapter.chip2File2() != release.images[2]) {
      state.SkipWithError("chip 2 does not hold images 1 and 2");
      break;
    }
    slices += rig->adapter.sliceCount(SimTarget::kChip2);
    rig.reset();
    state.ResumeTiming();
  }
  ReportSlices(state, slices, allocations);
}
BENCHMARK(BM_RawLoopBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quellmark

BENCHMARK_MAIN();
