// The Windows program's adapter: its HID interface through SetupAPI and overlapped reads and
// writes, hearing of interfaces coming and going from a message-only window.
#include <optional>

#include "app/cli/console_session.h"
#include "app/cli/exit_codes.h"
#include "app/cli/hardware_links.h"
#include "app/cli/unit_fleet.h"
#include "base/text_format.h"
#include "hid/win32/win32_hid_backend.h"
#include "hid/win32/win32_hid_monitor.h"
#include "ui/win32/result_file_win32.h"

namespace quellmark {

int RunOnHardware(const CliOptions& options, const std::string& program, OutputWriter& writer,
                  SignalWatch& signals, LogFile* logFile) {
  Frontend front(options.resultDir.value_or(kPublicResultDirectory), writer, signals, logFile);
  Win32HidBackend backend;
  HardwareLinks links(backend, front.loop);
  Win32HidMonitor monitor(front.loop,
                          [&links](const DeviceChange& change) { links.OnDeviceChange(change); });
  const auto startWatching = [&] {
    // The adapter leaves and rejoins the bus during an update; without the system's notices
    // the program would not find it again.
    std::string whyNot;
    const bool watching = monitor.Start(whyNot);
    ReportDeviceWatch(writer, program, watching, "coming and going", whyNot);
  };
  const SessionEnd end = RunOnAdapters(options, program, front, links.Links(), startWatching);
  monitor.Stop();
  // The backend refused to open the adapter for writing: another program (a copy of this one,
  // or the dialog) holds its unit's lock.
  const std::optional<OpenFailure>& failure = backend.lastOpenFailure();
  if (failure && failure->heldByAnotherProgram && end.outcome == SessionOutcome::kNoAdapter) {
    writer.Err(
        FormatText("%s: another running copy is updating the adapter; nothing was sent to it\n",
                   program.c_str()));
    return ExitCode(ExitStatus::kAdapterHeld);
  }
  return end.exitCode;
}

}  // namespace quellmark
