// The console program, the same on every system: its options, its support trail, and where its
// units are (this machine's, or the built-in simulated ones), above the one road every run
// takes (console_run.h).
#include "app/cli/console_program.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/console_platform.h"
#include "app/cli/console_run.h"
#include "app/cli/history_command.h"
#include "app/cli/machine_units.h"
#include "app/cli/run_endings.h"
#include "app/cli/run_recording.h"
#include "app/cli/sim_check_command.h"
#include "app/cli/version_text.h"
#include "base/text_format.h"
#include "base/trace.h"
#include "sim/bus/sim_link.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"
#include "ui/message_words.h"
#include "ui/translation.h"

namespace quellmark {
namespace {

// Whether what went to stdout reached it (a full disk refuses it only at the flush); says so on
// stderr when not.
bool StdoutTaken(const std::string& program) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) {
    return true;
  }
  PrintTo(stderr, TranslatedText("%s: stdout could not be written (%s)\n", program.c_str(),
                                 std::generic_category().message(errno).c_str()));
  return false;
}

// Says on stderr whether the program hears of adapters coming and going: "how" names how when
// it does (e.g. "on hidraw"); without it an update that restarts the adapter fails.
void ReportDeviceWatch(OutputWriter& writer, const std::string& program, bool watching,
                       const std::string& how, const std::string& whyNot) {
  if (watching) {
    writer.Err(TranslatedText("%s: watching for adapters %s\n", program.c_str(), how.c_str()));
  } else {
    writer.Err(
        TranslatedText("%s: cannot watch for adapters coming and going (%s); an update "
                       "that restarts the adapter will not find it again\n",
                       program.c_str(), whyNot.c_str()));
  }
}

// A run against the built-in simulated units.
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
      writer.Err(TranslatedText("%s: result file: %s\n", program.c_str(), whyNot.c_str()));
      return ExitCodeOf(Ending::kNotPrepared);
    }
  }
  writer.Err(looking ? TranslatedText("%s: simulated adapter\n", program.c_str())
                     : TranslatedText("%s: simulated adapter; result file in %s\n", program.c_str(),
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
    // Plugged before the run listens, its arrival goes unheard, as for an adapter already
    // there when the program starts: the first scan finds it, without the arrival's longer
    // wait.
    if (!config.plugAfterMs) {
      units.back()->Plug();
    }
  }
  // A replay's log is shown as far as the recording bears it out: the engine logs its
  // success before the last request, and a replay that diverges there claims none.
  const bool replaying = !options.simUnits.empty() && options.simUnits.front().replay;
  if (replaying) {
    writer.HoldOut();
    for (const std::unique_ptr<SimulatedAdapter>& unit : units) {
      unit->OnReplayTaken([&writer] { writer.ReleaseHeldOut(); });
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
  int exitCode =
      RunConsole(options, program, front,
                 UnitLinks{link, [&link]() -> HidLink& { return link.AnotherLink(); }}, plugLater);
  const std::optional<std::string> diverged = ReplayDivergence(units);
  if (replaying) {
    if (const std::size_t dropped = writer.EndHold(!diverged); dropped > 0) {
      writer.Err(
          FormatText("%s: replay: what the log said after the last request that matched "
                     "is left out (%u of its texts)\n",
                     program.c_str(), static_cast<unsigned>(dropped)));
    }
  }
  if (diverged) {
    writer.Err(FormatText("%s: replay: %s\n", program.c_str(), diverged->c_str()));
    exitCode = ExitCodeOf(Ending::kReplayDiverged);
  }
  if (scratch) {
    RemoveFolderIfEmpty(resultDir);
  }
  return exitCode;
}

// A run against the units attached to this machine.
int RunOnMachine(const CliOptions& options, const std::string& program, OutputWriter& writer,
                 SignalWatch& signals, LogFile* logFile) {
  std::string resultDir = options.resultDir.value_or("");
  if (resultDir.empty()) {
    std::string whyNot;
    resultDir = MachineResultDirectory(whyNot);
    if (resultDir.empty()) {
      writer.Err(TranslatedText("%s: result file: %s\n", program.c_str(), whyNot.c_str()));
      return ExitCodeOf(Ending::kNotPrepared);
    }
  }
  Frontend front(resultDir, writer, signals, logFile);
  MachineLinks* heard = nullptr;  // set once the links exist, before anything is heard
  const std::unique_ptr<MachineBus> bus =
      OpenMachineBus(front.loop, [&heard](const DeviceChange& change) {
        if (heard != nullptr) {
          heard->OnDeviceChange(change);
        }
      });
  MachineLinks links(bus->Backend(), front.loop);
  heard = &links;
  const auto startWatching = [&] {
    // The adapter leaves and rejoins the bus during an update; without the system's notices
    // the program would not find it again.
    std::string whyNot;
    const bool watching = bus->StartWatching(whyNot);
    ReportDeviceWatch(writer, program, watching, Translate(bus->WatchingHow()), whyNot);
  };
  const int exitCode = RunConsole(options, program, front, links.Links(), startWatching);
  bus->StopWatching();
  return exitCode;
}

}  // namespace

int RunConsoleProgram(const std::string& program, const std::vector<std::string>& args) {
  // Before the options are read: a usage error is worded too.
  if (std::find(args.begin(), args.end(), "--english") != args.end()) {
    SetProgramLanguage(Language::kEnglish);
  }
  CliOptions options;
  const std::string error = ParseCliOptions(args, options);
  const std::unique_ptr<ConsoleSetup> console = PrepareConsole();
  if (!error.empty()) {
    PrintTo(stderr, CliUsageError(program, error));
    return ExitCodeOf(Ending::kUsage);
  }
  if (options.help) {
    PrintTo(stdout, CliUsage(program));
    return ExitCodeOf(StdoutTaken(program) ? Ending::kListed : Ending::kNotPrepared);
  }
  if (options.history) {
    std::string whyNot;
    const std::string folder =
        options.resultDir ? *options.resultDir : MachineResultDirectory(whyNot);
    if (folder.empty()) {
      PrintTo(stderr, FormatText("%s: %s\n", program.c_str(), whyNot.c_str()));
      return ExitCodeOf(Ending::kNotPrepared);
    }
    const int code = RunHistory(program, folder, options.json);
    return StdoutTaken(program) ? code : ExitCodeOf(Ending::kNotPrepared);
  }
  if (options.checkSim) {
    const int code = RunSimulatorCheck(program, options);
    return StdoutTaken(program) ? code : ExitCodeOf(Ending::kNotPrepared);
  }
  if (options.version) {
    bool usable = false;
    PrintTo(stdout, VersionText(BundleLoaderSeams{}, &usable));
    if (!StdoutTaken(program)) {
      return ExitCodeOf(Ending::kNotPrepared);
    }
    return ExitCodeOf(usable ? Ending::kListed : Ending::kFirmwareUnusable);
  }
  // The simulator cannot see the bundle: a fault no update from it reaches would never fire,
  // and the run would pass for a success.
  if (options.simulate) {
    BundleInfo bundle;
    if (TryLoadBundle(bundle, BundleLoaderSeams{}) == BundleLoadError::kNone) {
      if (const std::string whyNot =
              CheckSimFaultsFire(options.simUnits, bundle.planCode, bundle.imageLength);
          !whyNot.empty()) {
        PrintTo(stderr, CliUsageError(program, "--simulate: " + whyNot));
        return ExitCodeOf(Ending::kUsage);
      }
    }
    if (const std::string whyNot = CheckReplayBundle(options.simUnits); !whyNot.empty()) {
      PrintTo(stderr, CliUsageError(program, "--simulate: " + whyNot));
      return ExitCodeOf(Ending::kUsage);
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
      PrintTo(stderr,
              opened ? TranslatedText("%s: cannot write to the log file %s: %s\n", program.c_str(),
                                      options.logFile->c_str(), whyNot.c_str())
                     : TranslatedText("%s: cannot open the log file %s: %s\n", program.c_str(),
                                      options.logFile->c_str(), whyNot.c_str()));
      return ExitCodeOf(Ending::kUsage);
    }
  }
  OutputWriter writer(program, 1, 2);
  if (logFile) {
    logFile->SetFailureHandler(
        [&](const std::string& line) { writer.Err(program + ": " + line + "\n"); });
  }
  SetTraceSink(logFile.get());  // the threads that trace are stopped before a run returns
  int code = options.simulate ? RunSimulated(options, program, writer, signals, logFile.get())
                              : RunOnMachine(options, program, writer, signals, logFile.get());
  // A list or an answer nobody received is no answer: the writer has said why on stderr.
  if ((options.list || options.check) && writer.OutLost()) {
    code = ExitCodeOf(Ending::kNotPrepared);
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
