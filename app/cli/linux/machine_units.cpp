// This machine's units on Linux: hidraw nodes, found through sysfs and watched through udev.
#include <unistd.h>

#include <cstdlib>

#include "app/cli/machine_units.h"
#include "base/log_message.h"
#include "hid/linux/linux_hid_backend.h"
#include "hid/linux/linux_hid_monitor.h"
#include "ui/linux/result_file_posix.h"

namespace quellmark {
namespace {

// Puts the hidraw backend and the udev monitor behind the MachineBus interface. Changes go from
// the monitor straight to `onChange`; the backend takes no part in that. Nothing is watched until
// StartWatching, which passes on the monitor's verdict and its reason.
class HidrawBus final : public MachineBus {
 public:
  HidrawBus(TaskRunner& loop, std::function<void(const DeviceChange&)> onChange)
      : monitor_(loop, "/dev", std::move(onChange)) {}
  HidBackend& Backend() override { return backend_; }
  bool StartWatching(std::string& whyNot) override { return monitor_.Start(whyNot); }
  void StopWatching() override { monitor_.Stop(); }
  const char* WatchingHow() const override { return QUELLMARK_N_("on hidraw"); }

 private:
  LinuxHidBackend backend_;
  // Declared after the backend, so it is destroyed first.
  LinuxHidMonitor monitor_;
};

}  // namespace

std::unique_ptr<MachineBus> OpenMachineBus(TaskRunner& loop,
                                           std::function<void(const DeviceChange&)> onChange) {
  return std::make_unique<HidrawBus>(loop, std::move(onChange));
}

std::string MachineResultDirectory(std::string& whyNot) {
  std::string directory =
      DefaultResultDirectory(::geteuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  // The empty string is the sign of failure, and `whyNot` is written only then, so a caller must
  // test the result and not the text.
  if (directory.empty()) {
    whyNot = "HOME is not set; use --result-dir";
  }
  return directory;
}

}  // namespace quellmark
