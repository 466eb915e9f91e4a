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

class RecordingView final : public ProgressView {
 public:
  void SetBarPosition(int percent) override { positions.push_back(percent); }
  void SetMirrorText(const std::string& text) override { mirror = text; }
  void InvalidateDialog() override {}
  std::vector<int> positions;
  std::string mirror;
};

// The firmware bundle of `plan` in an in-memory executable, a simulated adapter configured by
// `simOptions` (not plugged in yet) on its link, and the dialog's controls, on one virtual-clock
// loop.
struct SimSetup {
  // `smallImages`: images of a few dozen slices each, for tables that run many updates.
  SimSetup(const std::string& simOptions, char plan, bool smallImages = false) {
    EXPECT_EQ(ParseSimOptions(simOptions, config), "");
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

  // Whether the adapter holds every image the bundle's plan writes.
  bool FlashHoldsImages(char plan) const {
    return adapter->image0Flash() == fx.images[0] &&
           (plan != '2' ||
            (adapter->chip2File1() == fx.images[1] && adapter->chip2File2() == fx.images[2])) &&
           (plan != '3' || adapter->chip1Flash() == fx.images[4]);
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
};

// One run of the program: the session pressing Update when offered, until it decides the run is
// over. `beforeRun` sees everything wired and started.
struct SimRun : SimSetup {
  SimRun(const std::string& simOptions, char plan, MemoryResultFile& results,
         const std::function<void(SimRun&)>& beforeRun = {}, bool smallImages = false)
      : SimSetup(simOptions, plan, smallImages) {
    UpdateSession::Options options;
    options.pressUpdate = true;
    session = std::make_unique<UpdateSession>(loop, link, log, dialog, results, seams, options);
    link.SetEvents(session.get());
    adapter->Plug();
    session->Start();
    if (beforeRun) {
      beforeRun(*this);
    }
    outcome = session->Run();
  }

  std::unique_ptr<UpdateSession> session;
  SessionOutcome outcome = SessionOutcome::kNoAnswer;
};

}  // namespace quellmark::test
