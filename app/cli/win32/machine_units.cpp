// This machine's units on Windows: HID interfaces through SetupAPI with overlapped reads and
// writes, heard coming and going through a message-only window.
#include "app/cli/machine_units.h"
#include "base/log_message.h"
#include "hid/win32/win32_hid_backend.h"
#include "hid/win32/win32_hid_monitor.h"
#include "ui/win32/result_file_win32.h"

namespace quellmark {
namespace {

class SetupApiBus final : public MachineBus {
 public:
  SetupApiBus(TaskRunner& loop, std::function<void(const DeviceChange&)> onChange)
      : monitor_(loop, std::move(onChange)) {}
  HidBackend& Backend() override { return backend_; }
  bool StartWatching(std::string& whyNot) override { return monitor_.Start(whyNot); }
  void StopWatching() override { monitor_.Stop(); }
  const char* WatchingHow() const override { return QUELLMARK_N_("coming and going"); }

 private:
  Win32HidBackend backend_;
  Win32HidMonitor monitor_;
};

}  // namespace

std::unique_ptr<MachineBus> OpenMachineBus(TaskRunner& loop,
                                           std::function<void(const DeviceChange&)> onChange) {
  return std::make_unique<SetupApiBus>(loop, std::move(onChange));
}

std::string MachineResultDirectory(std::string& /*whyNot*/) { return kPublicResultDirectory; }

}  // namespace quellmark
