// The Linux program's adapter: its hidraw node, found and watched through udev.
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "app/cli/console_session.h"
#include "app/cli/exit_codes.h"
#include "app/cli/hardware_links.h"
#include "app/cli/unit_fleet.h"
#include "base/text_format.h"
#include "hid/linux/linux_hid_backend.h"
#include "hid/linux/linux_hid_monitor.h"
#include "hid/linux/open_advice.h"
#include "ui/linux/result_file_posix.h"

namespace quellmark {

int RunOnHardware(const CliOptions& options, const std::string& program, OutputWriter& writer,
                  SignalWatch& signals, LogFile* logFile) {
  const std::string resultDir = options.resultDir.value_or(
      DefaultResultDirectory(::geteuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME")));
  if (resultDir.empty()) {
    writer.Err(FormatText("%s: result file: HOME is not set; use --result-dir\n", program.c_str()));
    return ExitCode(ExitStatus::kFailed);
  }
  // The order of these four is their order of life: the monitor's callback refers to links, links
  // to backend, and both links and monitor to the loop in front. Destroyed in reverse, each goes
  // before what it uses.
  Frontend front(resultDir, writer, signals, logFile);
  LinuxHidBackend backend;
  HardwareLinks links(backend, front.loop);
  LinuxHidMonitor monitor(front.loop, "/dev",
                          [&links](const DeviceChange& change) { links.OnDeviceChange(change); });
  const auto startWatching = [&] {
    // The adapter leaves and rejoins the bus during an update; without the kernel's
    // events the program would not find it again.
    std::string whyNot;
    // A watch that cannot start is reported but does not end the run from here.
    const bool watching = monitor.Start(whyNot);
    ReportDeviceWatch(writer, program, watching, "on hidraw", whyNot);
  };
  const SessionEnd end = RunOnAdapters(options, program, front, links.Links(), startWatching);
  monitor.Stop();
  // The advice is printed for a recorded open failure however the session ended. The exit code
  // changes only if another updater holds the adapter and the session found none; otherwise the
  // session's own code stands.
  if (const std::optional<OpenFailure>& failure = backend.lastOpenFailure()) {
    writer.Err(FormatOpenAdvice(*failure));
    if (HeldByAnotherUpdater(*failure) && end.outcome == SessionOutcome::kNoAdapter) {
      return ExitCode(ExitStatus::kAdapterHeld);
    }
  }
  return end.exitCode;
}

}  // namespace quellmark
