// One run of the program's session against the simulated adapter, on the virtual clock: the
// program's pieces wired as the command-line program wires them, with the bundle read from an
// in-memory executable.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bundle/bundle_builder.h"
#include "bundle/bundle_format.h"
#include "sim/bus/sim_link.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/front_end_doubles.h"
#include "tests/support/memory_exe_file.h"
#include "tests/support/recording_log.h"
#include "ui/update_session.h"
#include "ui/windowless_controls.h"

namespace quellmark::test {

// The bar, and the dialog's hidden mirror when added to the display.
class RecordingView final : public ProgressView, public ProgressMirror {
 public:
  void SetBarPosition(int percent) override { positions.push_back(percent); }
  void SetMirrorText(const std::string& text) override { mirror = text; }
  void InvalidateDialog() override {}
  std::vector<int> positions;
  std::string mirror;
};

// What reached a unit that only an update sends: the restart, erases, chip steps and slices.
inline std::uint32_t UpdateWrites(const SimulatedAdapter& unit) {
  std::uint32_t n = 0;
  for (std::uint8_t command :
       {USBUID_ISP_EFM8_CMD_JUMP_ISP, USBUID_ISP_EFM8_CMD_ERASE, USBUID_ISP_EFM8_CMD_CHIP2_START,
        USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, USBUID_ISP_EFM8_CMD_CHIP1_ERASE}) {
    n += unit.requestCount(command);
  }
  for (SimTarget target : {SimTarget::kImage0, SimTarget::kChip1, SimTarget::kChip2}) {
    n += unit.sliceCount(target);
  }
  return n;
}

// The firmware bundle of `plan` in an in-memory executable, a simulated adapter configured by
// `simOptions` (not plugged in yet) on its link, and the dialog's controls, on one virtual-clock
// loop.
struct SimSetup {
  // `smallImages`: images of a few dozen slices each, for tables that run many updates.
  SimSetup(const std::string& simOptions, char plan, bool smallImages = false) {
    std::vector<SimConfig> configs;
    EXPECT_EQ(ParseSimUnits(simOptions, configs), "");
    if (configs.empty()) {
      configs.emplace_back();
    }
    config = configs.front();
    if (smallImages) {
      // Lengths that leave a short last slice, and a last page of chip 1 cut mid-page.
      for (const auto& [image, length] :
           {std::pair{0, 2000}, std::pair{1, 600}, std::pair{2, 1200}, std::pair{4, 1800}}) {
        fx.images[static_cast<std::size_t>(image)].resize(static_cast<std::size_t>(length));
      }
      // The loader reads a fixed window off the executable's end; the program makes up the rest.
      fx.program.resize(fx.program.size() + kSearchWindowSize, 0);
    }
    HeaderFields fields;
    fields.plan = plan;
    BundleHeader header;
    EXPECT_EQ(ComposeHeader(fields, header), "");
    fx.headers.fill(header);
    exe = fx.Bytes();
    // Read in place, as a file on disk is: a test that changes `exe` changes the file.
    seams.openExecutable = [this] {
      return std::make_unique<MemoryExeFile>(std::span<const std::uint8_t>(exe));
    };
    adapter = std::make_unique<SimulatedAdapter>(loop, config, link);
    link.Carry(adapter.get());
    // The others on the same bus, listed after the first, in unit order.
    for (std::size_t u = 1; u < configs.size(); ++u) {
      SimBusPort& port = link.UnitPort();
      others.push_back(std::make_unique<SimulatedAdapter>(loop, configs[u], port));
      link.Carry(port, others.back().get());
    }
  }
  SimSetup(const SimSetup&) = delete;
  SimSetup& operator=(const SimSetup&) = delete;

  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    for (const auto& e : log.entries) {
      lines.push_back(e.text);
    }
    return lines;
  }

  // Unit `n` of the bus, from 1.
  SimulatedAdapter& Unit(std::size_t n) const { return n == 1 ? *adapter : *others.at(n - 2); }

  // Whether the adapter holds every image the bundle's plan writes.
  bool FlashHoldsImages(char plan) const { return UnitHoldsImages(*adapter, plan); }
  bool UnitHoldsImages(const SimulatedAdapter& unit, char plan) const {
    return unit.image0Flash() == fx.images[0] &&
           (plan != '2' ||
            (unit.chip2File1() == fx.images[1] && unit.chip2File2() == fx.images[2])) &&
           (plan != '3' || unit.chip1Flash() == fx.images[4]);
  }

  SimConfig config;
  ExecutableFixture fx;
  std::vector<std::uint8_t> exe;
  BundleLoaderSeams seams;
  EventLoop loop{EventLoop::ClockKind::kVirtual};
  RecordingLog log;
  RecordingView view;
  WindowlessControls dialog{loop, view};
  SimLink link{loop};
  std::unique_ptr<SimulatedAdapter> adapter;
  std::vector<std::unique_ptr<SimulatedAdapter>> others;  // units 2 and up
};

// One run of the program: the session pressing Update when offered, until it decides the run is
// over, recording its ending in the history beside `results`. `beforeRun` sees everything wired
// and started.
struct SimRun : SimSetup {
  SimRun(const std::string& simOptions, char plan, MemoryResultFile& results,
         const std::function<void(SimRun&)>& beforeRun = {}, bool smallImages = false)
      : SimSetup(simOptions, plan, smallImages) {
    dialog.progress().AddMirror(view);  // as the dialog adds its hidden mirror
    UpdateSession::Options options;
    options.pressUpdate = true;
    history = std::make_unique<HistoryRecorder>(results, "sim-run", "0", [] { return 0LL; });
    options.history = history.get();
    session = std::make_unique<UpdateSession>(loop, link, log, dialog, results, seams, options);
    link.SetEvents(session.get());
    adapter->Plug();
    session->Start();
    if (beforeRun) {
      beforeRun(*this);
    }
    outcome = session->Run();
  }

  std::unique_ptr<HistoryRecorder> history;
  std::unique_ptr<UpdateSession> session;
  SessionOutcome outcome = SessionOutcome::kNoAnswer;
};

}  // namespace quellmark::test
