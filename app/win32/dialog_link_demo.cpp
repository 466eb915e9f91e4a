// QuellmarkDemo.exe: the dialog over the simulated adapter, which is on its simulated bus from
// the start and runs older application firmware, so that Update is offered and a whole update
// can be shown without hardware.
#include <cstdlib>
#include <optional>
#include <string>

#include "app/win32/dialog_flight_recorder.h"
#include "app/win32/dialog_link.h"
#include "base/win32/utf16.h"
#include "quellmark_version.h"
#include "sim/bus/sim_link.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"
#include "ui/win32/result_file_win32.h"

namespace quellmark {
namespace {

// The tests put a fault into the demo adapter through QUELLMARK_DEMO_SIMULATE, in the
// command-line program's --simulate syntax; a setting that does not parse is ignored.
SimConfig DemoConfig() {
  SimConfig config;
  const wchar_t* const setting = _wgetenv(L"QUELLMARK_DEMO_SIMULATE");
  if (setting != nullptr) {
    const std::optional<std::string> text = Narrow(setting);
    SimConfig parsed;
    if (text && ParseSimOptions(*text, parsed).empty()) {
      config = parsed;
    }
  }
  return config;
}

class DemoDialogLink final : public DialogLink {
 public:
  explicit DemoDialogLink(TaskRunner& ui)
      : config_(DemoConfig()),
        link_(ui),
        adapter_(ui, config_, link_),
        flight_(MakeDialogFlightRecorder("QuellmarkDemo " QUELLMARK_VERSION_TEXT,
                                         kPublicResultDirectory)),
        recorded_(flight_->Add(link_)) {
    link_.Carry(&adapter_);
    adapter_.Plug();  // before any events are wanted: the adapter was there when the tool started
  }
  ~DemoDialogLink() override {
    recorded_.SetEvents(nullptr);
    flight_->Finish();
  }

  HidLink& Link() override { return recorded_; }
  // The simulated bus tells the link itself of arrivals and removals.
  bool RegisterHidNotifications(HWND /*dialog*/) override { return true; }
  void UnregisterHidNotifications() override {}
  BOOL OnDeviceChange(WPARAM /*eventType*/, LPARAM /*data*/) override { return FALSE; }
  // The simulated adapter is the demo's own.
  bool HeldByAnotherProgram() override { return false; }
  std::string ResultDirectory() const override { return kPublicResultDirectory; }
  bool PlayReplayInto(ReplayLog& log) override {
    if (!config_.replay) {
      return false;
    }
    adapter_.OnReplayTaken([&log] { log.BorneOut(); });
    adapter_.OnReplayDiverged([this, &log] { log.Diverged(adapter_.replayDivergence()); });
    return true;
  }

 private:
  const SimConfig config_;
  SimLink link_;
  SimulatedAdapter adapter_;
  std::unique_ptr<FlightRecorder> flight_;  // the last update, kept for support
  HidLink& recorded_;
};

}  // namespace

std::unique_ptr<DialogLink> MakeDialogLink(TaskRunner& ui) {
  return std::make_unique<DemoDialogLink>(ui);
}

}  // namespace quellmark
