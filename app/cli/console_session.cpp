// The console program, the same on every system: stdout carries exactly the message log, byte
// for byte; the progress bar, prompts and the program's own errors go to stderr.
#include "app/cli/console_session.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/cli/console_platform.h"
#include "app/cli/exit_codes.h"
#include "app/cli/history_command.h"
#include "app/cli/log_file.h"
#include "app/cli/unit_choice.h"
#include "app/cli/unit_fleet.h"
#include "app/cli/update_guard.h"
#include "app/cli/version_text.h"
#include "base/text_format.h"
#include "sim/bus/sim_link.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"
#include "ui/interrupted_update.h"

namespace quellmark {

// The way back from the thread that reads the answer, which cannot be joined: it may sit in a
// read for ever once the run has ended without an answer (Ctrl-C at the question). Close()
// before the loop goes; an answer after that is dropped.
class AnswerRelay {
 public:
  explicit AnswerRelay(EventLoop& loop) : loop_(&loop) {}
  void Post(EventLoop::Task task) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (loop_ != nullptr) {
      loop_->Post(std::move(task));
    }
  }
  void Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    loop_ = nullptr;
  }

 private:
  std::mutex mutex_;
  EventLoop* loop_;
};

namespace {

// Asks on the terminal without blocking the loop: the answer is read on a thread of its own
// and handed back as a posted task.
void AskOnTerminal(const std::shared_ptr<AnswerRelay>& relay, OutputWriter& writer,
                   std::function<void(bool)> answer) {
  // Before the question is shown: whatever the user typed after seeing it is kept.
  DiscardTypeAhead();
  writer.Err("Update the Pelorix firmware now? [y/N] ");
  std::thread([relay, &writer, answer = std::move(answer)] {
    std::string line;
    const bool answered = static_cast<bool>(std::getline(std::cin, line));
    const bool yes = answered && (line == "y" || line == "Y" || line == "yes" || line == "Yes");
    // Posted, so the writer is used on the loop's thread while it still exists.
    relay->Post([answer, yes, answered, &writer] {
      if (!answered) {
        writer.Err("\n");  // Ctrl-D ends the input, not the prompt's line
      }
      answer(yes);
    });
  }).detach();
}

// Whether what went to stdout reached it (a full disk refuses it only at the flush); says so on
// stderr when not.
bool StdoutTaken(const std::string& program) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return true;
  }
  std::fprintf(stderr, "%s: stdout could not be written (%s)\n", program.c_str(),
               std::generic_category().message(errno).c_str());
  return false;
}

}  // namespace

Frontend::Frontend(const std::string& resultDir, OutputWriter& out, SignalWatch& watch,
                   LogFile* file)
    : writer(out),
      signals(watch),
      logFile(file),
      terminal(StderrIsTerminal()),
      answers(std::make_shared<AnswerRelay>(loop)),
      bar(terminal, out),
      shownLog(bar, out),
      log(shownLog, file),
      resultFile(MakeResultFile(resultDir)) {}

Frontend::~Frontend() = default;

std::optional<int> Frontend::CheckResultFolder(const std::string& program) {
  const std::string whyNot = quellmark::CheckResultFolder(resultFile);
  if (whyNot.empty()) {
    return std::nullopt;
  }
  writer.Err(
      FormatText("%s: result file: %s; nothing was sent to the adapter (use --result-dir "
                 "to choose another folder)\n",
                 program.c_str(), whyNot.c_str()));
  return ExitCode(ExitStatus::kFailed);
}

// Runs on the signal thread; the writer may be stuck on a stopped terminal, so this writes
// directly.
[[noreturn]] void EndAtOnce(int signo, const std::string& program, bool terminal,
                            const std::string& again) {
  const std::string text =
      std::string(terminal ? "\r\033[K" : "") + program +
      ": stopped at once; the Pelorix may be left in its boot loader or half-written.\n"
      "Keep it connected and run " +
      again + " again to finish the update.\n";
  int ignored = 0;
  WriteAllTo(2, text, ignored);
  std::_Exit(ExitCodeForSignal(signo));
}

[[noreturn]] void EndUnitsAtOnce(int signo, const std::string& program, bool terminal,
                                 const std::vector<std::string>& atRisk, const std::string& again) {
  std::string names;
  for (const std::string& name : atRisk) {
    names += (names.empty() ? "" : ", ") + name;
  }
  const std::string text =
      std::string(terminal ? "\r\033[K" : "") + program + ": stopped at once" +
      (atRisk.empty() ? std::string("; no update was under way.\n")
                      : "; " + names + (atRisk.size() == 1 ? " is" : " are") +
                            " left in the boot loader or half-written.\nKeep " +
                            (atRisk.size() == 1 ? "it" : "them") + " connected and run " + again +
                            " again to finish the update.\n");
  int ignored = 0;
  WriteAllTo(2, text, ignored);
  std::_Exit(ExitCodeForSignal(signo));
}

SessionEnd RunSession(const CliOptions& options, const std::string& program, Frontend& front,
                      HidLink& link, const std::function<void()>& afterStart) {
  if (!options.list && !options.check) {
    if (const std::optional<int> code = front.CheckResultFolder(program)) {
      return {SessionOutcome::kUpdateFailed, *code};
    }
  }
  if (const std::optional<int> code =
          ChooseUnit(options, program, front.loop, front.writer, link)) {
    const SessionOutcome outcome = *code == ExitCodeFor(SessionOutcome::kNoAdapter)
                                       ? SessionOutcome::kNoAdapter
                                       : SessionOutcome::kNothingToDo;
    return {outcome, *code};
  }
  // With several adapters attached, a plain run again would only list them.
  const std::string again = options.device ? program + " --device " + *options.device : program;
  UpdateSession::Options sessionOptions;
  sessionOptions.history = front.history;
  sessionOptions.pressUpdate = options.yes;
  sessionOptions.giveUpAfter = std::chrono::seconds(options.giveUpSeconds);
  bool promptOpen = false;  // loop thread only
  if (!options.yes && front.terminal && StdinIsTerminal()) {
    sessionOptions.askToUpdate = [&front, &promptOpen](std::function<void(bool)> answer) {
      front.bar.HideBar();
      promptOpen = true;
      AskOnTerminal(front.answers, front.writer,
                    [&promptOpen, answer = std::move(answer)](bool yes) {
                      promptOpen = false;
                      answer(yes);
                    });
    };
  }
  // Outlives the session, and with it every ending the session tells.
  UpdateGuard guard;
  sessionOptions.updateUnderWay = [&guard](bool underWay) {
    if (underWay) {
      guard.Begin();
    } else {
      guard.End();
    }
  };
  UpdateSession session(front.loop, link, front.log, front.dialog, front.resultFile,
                        BundleLoaderSeams{}, sessionOptions);
  std::atomic<int> signalled{0};
  front.signals.SetHandler([&](int signo) {
    int none = 0;
    if (!signalled.compare_exchange_strong(none, signo)) {
      EndAtOnce(signo, program, front.terminal, again);
    }
    front.loop.Post([&session] { session.Interrupt(); });
  });
  front.bar.SetTransferSource([&session] { return FactsOf(session.engine()); });
  link.SetEvents(&session);
  session.Start();
  afterStart();
  const SessionOutcome outcome = session.Run();
  front.bar.HideBar();
  front.bar.SetTransferSource({});
  int exitCode = ExitCodeFor(outcome);
  if (outcome == SessionOutcome::kInterrupted) {
    exitCode = ExitCodeForSignal(signalled.load());
    // The terminal echoed ^C on the question's line; the shell's prompt goes below it.
    std::string advice = promptOpen ? "\n" : "";
    advice += DescribeInterruptedUpdate(session.engine().View().updateState, program, again);
    front.writer.Err(advice);
  } else if (outcome == SessionOutcome::kDeclined && !sessionOptions.askToUpdate && !options.yes) {
    front.writer.Err(
        FormatText("%s: an update is available; run with --yes to apply it\n", program.c_str()));
  } else if (outcome == SessionOutcome::kNoAnswer) {
    front.writer.Err(FormatText("%s: the adapter is not responding; giving up\n", program.c_str()));
  }
  if (front.resultFile.failedRecords() > 0) {
    front.writer.Err(FormatText("%s: the new version could not be recorded in %s\n",
                                program.c_str(), front.resultFile.ResultDirectory().c_str()));
  }
  // From here a signal ends the program at once: the session that could stop the update in
  // good order is going away, and the update is over.
  front.signals.SetHandler(nullptr);
  // The link's reader and the monitor may still post; nobody hears them from here on.
  link.SetEvents(nullptr);
  front.answers->Close();
  return {outcome, exitCode};
}

void ReportDeviceWatch(OutputWriter& writer, const std::string& program, bool watching,
                       const std::string& how, const std::string& whyNot) {
  if (watching) {
    writer.Err(FormatText("%s: watching for adapters %s\n", program.c_str(), how.c_str()));
  } else {
    writer.Err(
        FormatText("%s: cannot watch for adapters coming and going (%s); an update "
                   "that restarts the adapter will not find it again\n",
                   program.c_str(), whyNot.c_str()));
  }
}

int RunSimulated(const CliOptions& options, const std::string& program, OutputWriter& writer,
                 SignalWatch& signals, LogFile* logFile) {
  std::string resultDir = options.resultDir.value_or("");
  // A look writes no result: no folder is made for one, nor named.
  const bool looking = options.list || options.check;
  const bool scratch = resultDir.empty() && !looking;
  if (scratch) {
    std::string whyNot;
    resultDir = MakeScratchResultFolder(whyNot);
    if (resultDir.empty()) {
      writer.Err(FormatText("%s: result file: %s\n", program.c_str(), whyNot.c_str()));
      return ExitCode(ExitStatus::kFailed);
    }
  }
  writer.Err(looking ? FormatText("%s: simulated adapter\n", program.c_str())
                     : FormatText("%s: simulated adapter; result file in %s\n", program.c_str(),
                                  resultDir.c_str()));

  Frontend front(resultDir, writer, signals, logFile);
  if (scratch) {
    front.history = nullptr;
  }
  SimLink link(front.loop);
  std::vector<std::unique_ptr<SimulatedAdapter>> units;
  for (const SimConfig& config : options.simUnits) {
    SimBusPort& port = units.empty() ? static_cast<SimBusPort&>(link) : link.UnitPort();
    units.push_back(std::make_unique<SimulatedAdapter>(front.loop, config, port));
    link.Carry(port, units.back().get());
    // Plugged before the session listens, its arrival goes unheard, as for an adapter already
    // there when the program starts: the first scan finds it, without the arrival's longer
    // wait.
    if (!config.plugAfterMs) {
      units.back()->Plug();
    }
  }
  const auto plugLater = [&] {
    for (std::size_t u = 0; u < units.size(); ++u) {
      if (const std::optional<std::uint32_t> after = options.simUnits[u].plugAfterMs) {
        front.loop.CallAfter(std::chrono::milliseconds(*after),
                             [adapter = units[u].get()] { adapter->Plug(); });
      }
    }
  };
  const int exitCode =
      RunsOverUnits(options)
          ? RunUnits(options, program, front,
                     UnitLinks{link, [&link]() -> HidLink& { return link.AnotherLink(); }},
                     plugLater)
          : RunSession(options, program, front, link, plugLater).exitCode;
  if (scratch) {
    RemoveFolderIfEmpty(resultDir);
  }
  return exitCode;
}

int RunConsoleProgram(const std::string& program, const std::vector<std::string>& args) {
  CliOptions options;
  const std::string error = ParseCliOptions(args, options);
  const std::unique_ptr<ConsoleSetup> console = PrepareConsole();
  if (!error.empty()) {
    std::fputs(CliUsageError(program, error).c_str(), stderr);
    return ExitCode(ExitStatus::kUsage);
  }
  if (options.help) {
    std::fputs(CliUsage(program).c_str(), stdout);
    return StdoutTaken(program) ? ExitCode(ExitStatus::kDone) : ExitCode(ExitStatus::kFailed);
  }
  if (options.history) {
    std::string whyNot;
    const std::string folder = options.resultDir ? *options.resultDir : DefaultResultFolder(whyNot);
    if (folder.empty()) {
      std::fprintf(stderr, "%s: %s\n", program.c_str(), whyNot.c_str());
      return ExitCode(ExitStatus::kFailed);
    }
    const int code = RunHistory(program, folder, options.json);
    return StdoutTaken(program) ? code : ExitCode(ExitStatus::kFailed);
  }
  if (options.version) {
    bool usable = false;
    std::fputs(VersionText(BundleLoaderSeams{}, &usable).c_str(), stdout);
    if (!StdoutTaken(program)) {
      return ExitCode(ExitStatus::kFailed);
    }
    return usable ? ExitCode(ExitStatus::kDone) : ExitCodeFor(SessionOutcome::kBundleError);
  }
  // The simulator cannot see the bundle: a fault no update from it reaches would never fire,
  // and the run would pass for a success.
  if (options.simulate) {
    BundleInfo bundle;
    if (TryLoadBundle(bundle, BundleLoaderSeams{}) == BundleLoadError::kNone) {
      if (const std::string whyNot =
              CheckSimFaultsFire(options.simUnits, bundle.planCode, bundle.imageLength);
          !whyNot.empty()) {
        std::fputs(CliUsageError(program, "--simulate: " + whyNot).c_str(), stderr);
        return ExitCode(ExitStatus::kUsage);
      }
    }
  }
  // Before any thread (the log file's writer is the first): they inherit the blocked signals.
  SignalWatch signals;
  // Opened before anything is sent: a trail asked for and not kept is a bad argument.
  std::unique_ptr<LogFile> logFile;
  if (options.logFile) {
    std::string whyNot;
    std::vector<std::string> commandLine{program};
    commandLine.insert(commandLine.end(), args.begin(), args.end());
    bool opened = false;
    logFile = LogFile::Open(*options.logFile, commandLine, whyNot, opened);
    if (!logFile) {
      std::fprintf(stderr, "%s: cannot %s the log file %s: %s\n", program.c_str(),
                   opened ? "write to" : "open", options.logFile->c_str(), whyNot.c_str());
      return ExitCode(ExitStatus::kUsage);
    }
  }
  OutputWriter writer(program, 1, 2);
  if (logFile) {
    logFile->SetFailureHandler(
        [&](const std::string& line) { writer.Err(program + ": " + line + "\n"); });
  }
  SetTraceSink(logFile.get());  // the threads that trace are stopped before a run returns
  int code = options.simulate ? RunSimulated(options, program, writer, signals, logFile.get())
                              : RunOnHardware(options, program, writer, signals, logFile.get());
  // A list or an answer nobody received is no answer: the writer has said why on stderr.
  if ((options.list || options.check) && writer.OutLost()) {
    code = ExitCode(ExitStatus::kFailed);
  }
  Trace("the run ended with exit code %d", code);
  SetTraceSink(nullptr);
  if (logFile) {
    // While the writer can still say what the trail lost; a file that takes nothing for this
    // long is left behind rather than holding the program's end.
    logFile->Close(std::chrono::seconds(2));
  }
  return code;
}

}  // namespace quellmark
