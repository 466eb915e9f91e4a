// The Windows program's adapter: its HID interface through SetupAPI and overlapped reads and
// writes, hearing of interfaces coming and going from a message-only window.
#include <windows.h>

#include <memory>
#include <vector>

#include "app/cli/console_session.h"
#include "app/cli/exit_codes.h"
#include "app/cli/unit_fleet.h"
#include "base/text_format.h"
#include "hid/threaded_hid_link.h"
#include "hid/win32/win32_hid_backend.h"
#include "hid/win32/win32_hid_monitor.h"
#include "ui/win32/result_file_win32.h"

namespace quellmark {
namespace {

// Windows lets two programs open one HID interface for writing, and two updates interleaved
// would brick the adapter: copies of this program take turns through a named mutex, held until
// the program ends.
class OneUpdaterAtATime {
 public:
  OneUpdaterAtATime()
      : mutex_(::CreateMutexW(nullptr, TRUE, L"Global\\QuellmarkPelorixUpdater")),
        another_(mutex_ != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {}
  ~OneUpdaterAtATime() {
    if (mutex_ != nullptr) {
      if (!another_) {
        ::ReleaseMutex(mutex_);
      }
      ::CloseHandle(mutex_);
    }
  }
  OneUpdaterAtATime(const OneUpdaterAtATime&) = delete;
  OneUpdaterAtATime& operator=(const OneUpdaterAtATime&) = delete;

  bool AnotherIsRunning() const { return another_; }

 private:
  HANDLE mutex_;
  bool another_;
};

}  // namespace

int RunOnHardware(const CliOptions& options, const std::string& program, OutputWriter& writer,
                  SignalWatch& signals, LogFile* logFile) {
  const OneUpdaterAtATime turn;
  if (turn.AnotherIsRunning()) {
    writer.Err(
        FormatText("%s: another running copy is updating the adapter; nothing was sent to it\n",
                   program.c_str()));
    return ExitCode(ExitStatus::kAdapterHeld);
  }
  Frontend front(options.resultDir.value_or(kPublicResultDirectory), writer, signals, logFile);
  Win32HidBackend backend;
  ThreadedHidLink link(backend, front.loop);
  std::vector<std::unique_ptr<ThreadedHidLink>> more;  // one per unit when several are updated
  Win32HidMonitor monitor(front.loop, [&](const DeviceChange& change) {
    link.OnDeviceChange(change);
    for (const std::unique_ptr<ThreadedHidLink>& unitLink : more) {
      unitLink->OnDeviceChange(change);
    }
  });
  const auto startWatching = [&] {
    // The adapter leaves and rejoins the bus during an update; without the system's notices
    // the program would not find it again.
    std::string whyNot;
    const bool watching = monitor.Start(whyNot);
    ReportDeviceWatch(writer, program, watching, "coming and going", whyNot);
  };
  int exitCode = 0;
  if (RunsOverUnits(options)) {
    exitCode =
        RunUnits(options, program, front,
                 UnitLinks{link,
                           [&]() -> HidLink& {
                             more.push_back(std::make_unique<ThreadedHidLink>(backend, front.loop));
                             return *more.back();
                           }},
                 startWatching);
  } else {
    exitCode = RunSession(options, program, front, link, startWatching).exitCode;
  }
  monitor.Stop();
  return exitCode;
}

}  // namespace quellmark
