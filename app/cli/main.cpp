// quellmark: the Linux front end. stdout carries exactly the message log, byte for byte; the
// progress bar, prompts and the program's own errors go to stderr.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/terminal.h"
#include "base/event_loop.h"
#include "hid/linux/linux_hid_backend.h"
#include "hid/linux/linux_hid_monitor.h"
#include "hid/linux/open_advice.h"
#include "hid/threaded_hid_link.h"
#include "sim/bus/sim_link.h"
#include "sim/simulated_adapter.h"
#include "ui/linux/result_file_posix.h"
#include "ui/loop_dialog.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

// A fresh folder for a rehearsal's result file, so that it never touches the real one.
std::string MakeScratchResultDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quellmark-sim-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern + "/";
}

// Asks on the terminal without blocking the loop: the answer is read on a thread of its own
// and handed back as a posted task.
void AskOnTerminal(EventLoop& loop, std::function<void(bool)> answer) {
  std::fputs("Update the Pelorix firmware now? [y/N] ", stderr);
  std::fflush(stderr);
  std::thread([&loop, answer = std::move(answer)] {
    std::string line;
    const bool yes = std::getline(std::cin, line) &&
                     (line == "y" || line == "Y" || line == "yes" || line == "Yes");
    loop.Post([answer, yes] { answer(yes); });
  }).detach();
}

// Where a real update leaves its trace, machine-wide like the Windows program's.
constexpr const char* kDefaultResultDir = "/var/lib/corvane/";

// The parts of a run that do not depend on where the adapter is.
struct Frontend {
  explicit Frontend(const std::string& resultDir)
      : terminal(::isatty(STDERR_FILENO) != 0), bar(terminal), log(bar), resultFile(resultDir) {}

  const bool terminal;
  EventLoop loop{EventLoop::ClockKind::kReal};
  TerminalProgressView bar;
  StdoutLog log;
  LoopDialog dialog{loop, bar};
  PosixResultFile resultFile;
};

SessionOutcome RunSession(const CliOptions& options, const std::string& program, Frontend& front,
                          HidLink& link, const std::function<void()>& afterStart) {
  UpdateSession::Options sessionOptions;
  sessionOptions.pressUpdate = options.yes;
  sessionOptions.giveUpAfter = std::chrono::seconds(options.giveUpSeconds);
  if (!options.yes && front.terminal && ::isatty(STDIN_FILENO) != 0) {
    sessionOptions.askToUpdate = [&front](std::function<void(bool)> answer) {
      front.bar.HideBar();
      AskOnTerminal(front.loop, std::move(answer));
    };
  }
  UpdateSession session(front.loop, link, front.log, front.dialog, front.resultFile,
                        BundleLoaderSeams{}, sessionOptions);
  link.SetEvents(&session);
  session.Start();
  afterStart();
  const SessionOutcome outcome = session.Run();
  front.bar.HideBar();
  if (outcome == SessionOutcome::kDeclined && !sessionOptions.askToUpdate && !options.yes) {
    std::fprintf(stderr, "%s: an update is available; run with --yes to apply it\n",
                 program.c_str());
  } else if (outcome == SessionOutcome::kNoAnswer) {
    std::fprintf(stderr, "%s: the adapter is not responding; giving up\n", program.c_str());
  }
  // The link's reader and the monitor may still post; nobody hears them from here on.
  link.SetEvents(nullptr);
  return outcome;
}

int RunSimulated(const CliOptions& options, const std::string& program) {
  std::string resultDir = options.resultDir.value_or("");
  if (resultDir.empty()) {
    resultDir = MakeScratchResultDir();
    if (resultDir.empty()) {
      std::fprintf(stderr, "%s: cannot create a temporary folder for the result file\n",
                   program.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, "%s: simulated adapter; result file in %s\n", program.c_str(),
               resultDir.c_str());

  Frontend front(resultDir);
  SimLink link(front.log, front.loop);
  SimulatedAdapter adapter(front.loop, options.sim, link);
  link.Carry(&adapter);
  const SessionOutcome outcome =
      RunSession(options, program, front, link, [&adapter] { adapter.Plug(); });
  return ExitCodeFor(outcome);
}

int RunOnHardware(const CliOptions& options, const std::string& program) {
  Frontend front(options.resultDir.value_or(kDefaultResultDir));
  LinuxHidBackend backend;
  ThreadedHidLink link(backend, front.loop, front.log);
  LinuxHidMonitor monitor(front.loop, "/dev",
                          [&link](const DeviceChange& change) { link.OnDeviceChange(change); });
  const SessionOutcome outcome = RunSession(options, program, front, link, [&] {
    // The adapter leaves and rejoins the bus during an update; without the kernel's
    // events the program would not find it again.
    std::string whyNot;
    if (monitor.Start(whyNot)) {
      std::fprintf(stderr, "%s: watching for adapters on hidraw\n", program.c_str());
    } else {
      std::fprintf(stderr,
                   "%s: cannot watch for adapters coming and going (%s); an update that "
                   "restarts the adapter will not find it again\n",
                   program.c_str(), whyNot.c_str());
    }
  });
  monitor.Stop();
  if (const std::optional<OpenFailure>& failure = backend.lastOpenFailure()) {
    std::fputs(FormatOpenAdvice(*failure).c_str(), stderr);
  }
  return ExitCodeFor(outcome);
}

}  // namespace
}  // namespace quellmark

int main(int argc, char** argv) {
  using namespace quellmark;
  const std::string program = argc > 0 ? argv[0] : "quellmark";
  CliOptions options;
  const std::string error =
      ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), error.c_str(), CliUsage(program).c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(CliUsage(program).c_str(), stdout);
    return 0;
  }
  return options.simulate ? RunSimulated(options, program) : RunOnHardware(options, program);
}
