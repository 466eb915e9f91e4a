// quellmark: the Linux front end. stdout carries exactly the message log, byte for byte; the
// progress bar, prompts and the program's own errors go to stderr.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "hid/sim/sim_link.h"
#include "sim/simulated_adapter.h"
#include "ui/cli/cli_options.h"
#include "ui/cli/terminal.h"
#include "ui/event_loop.h"
#include "ui/linux/result_file_posix.h"
#include "ui/loop_dialog.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

// A fresh folder for a rehearsal's result file, so that it never touches the real one.
std::string MakeScratchResultDir() {
  // An empty TMPDIR counts as unset; otherwise the pattern would point at the root folder.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quellmark-sim-XXXXXX";
  // mkdtemp replaces the six X in the string's own buffer, so afterwards `pattern` is the path of
  // the folder it created. An empty result tells the caller that this failed.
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
    // Only these four spellings agree. End of input, an empty line or "YES" all count as no.
    const bool yes = std::getline(std::cin, line) &&
                     (line == "y" || line == "Y" || line == "yes" || line == "Yes");
    loop.Post([answer, yes] { answer(yes); });
  }).detach();
}

// Builds the simulated adapter, link and session as locals, runs the session to its end and maps
// its outcome to the exit code. The 1 for a missing scratch folder is the one code set here
// directly.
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

  // Tests stderr, not stdout, because the bar is drawn there; a redirected log does not turn the
  // bar off.
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  EventLoop loop(EventLoop::ClockKind::kReal);
  TerminalProgressView bar(terminal);
  StdoutLog log(bar);
  LoopDialog dialog(loop, bar);
  PosixResultFile resultFile(resultDir);
  SimLink link(log, loop);
  SimulatedAdapter adapter(loop, options.sim, link);
  // Link and adapter need each other: the adapter takes the link when constructed, so the link
  // learns of the adapter only here.
  link.Carry(&adapter);

  UpdateSession::Options sessionOptions;
  sessionOptions.pressUpdate = options.yes;
  sessionOptions.giveUpAfter = std::chrono::seconds(options.giveUpSeconds);
  // Asking needs a terminal both to show the prompt and to read the answer. In a script without
  // --yes `askToUpdate` stays empty, which the hint after the run relies on.
  if (!options.yes && terminal && ::isatty(STDIN_FILENO) != 0) {
    sessionOptions.askToUpdate = [&loop, &bar](std::function<void(bool)> answer) {
      bar.HideBar();
      AskOnTerminal(loop, std::move(answer));
    };
  }
  UpdateSession session(loop, link, log, dialog, resultFile, BundleLoaderSeams{}, sessionOptions);
  // The session is attached before the adapter is plugged in, so events from the plugging already
  // have a receiver.
  link.SetEvents(&session);
  adapter.Plug();
  session.Start();
  const SessionOutcome outcome = session.Run();
  bar.HideBar();
  // Someone who was asked and said no gets no hint; it is for runs where no question could be put.
  if (outcome == SessionOutcome::kDeclined && !sessionOptions.askToUpdate && !options.yes) {
    std::fprintf(stderr, "%s: an update is available; run with --yes to apply it\n",
                 program.c_str());
  } else if (outcome == SessionOutcome::kNoAnswer) {
    std::fprintf(stderr, "%s: the adapter answered nothing for %u s; giving up\n", program.c_str(),
                 options.giveUpSeconds);
  }
  // The session is declared last and so destroyed first; the link must not keep pointing at it
  // while it and the adapter are torn down.
  link.SetEvents(nullptr);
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
  // Tested before --simulate is required, so help works alone. Requested help goes to stdout with
  // code 0, while a usage error prints it to stderr with code 2.
  if (options.help) {
    std::fputs(CliUsage(program).c_str(), stdout);
    return 0;
  }
  if (!options.simulate) {
    std::fprintf(stderr,
                 "%s: this build reaches the adapter only through the built-in simulator; "
                 "run with --simulate to rehearse an update\n",
                 program.c_str());
    // Goes through ExitCodeFor so that a script sees the same code as for a session that ends with
    // this outcome.
    return ExitCodeFor(SessionOutcome::kNoAdapter);
  }
  return RunSimulated(options, program);
}
