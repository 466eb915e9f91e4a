// fake-hidraw: simulated Pelorix adapters behind /dev/hidrawN, for the end-to-end tests of the
// Linux program's real hardware path. It changes /sys and /dev, so it runs only where both are
// private to the test: a tmpfs on /sys and an overlay on /dev, in a mount namespace of its own
// (and a network namespace, which keeps its uevents from the machine's listeners).
//
//   fake-hidraw --work DIR [--sim KEY=VALUE,...] [--renumber] [--fail-write N] [--fail-read N]
//               [--hold-returns]
//
// --sim takes what `quellmark --simulate` takes, units=N and UNIT:KEY=VALUE included. A lone
// adapter sits on USB port 1-2; of several, unit U sits on port 1-U. Each has its own hidraw
// node, flash and state, and comes back from its restart into the boot loader under the lowest
// free hidrawN (--renumber: one never used before).
// --fail-write/--fail-read: the Nth output report written to each adapter, or the Nth input
// report read from it, fails on a device that stays plugged (HidrawFaults).
// --hold-returns: an adapter back from a restart stays off the bus until "release U" (HeldPort),
// so that the test, not the machine's timing, orders the units' returns.
//
// Commands on stdin, one a line: "plug" and "unplug" (every adapter, in unit order), "plug U"
// and "unplug U" (unit U only), "dump TAG" (each unit U's flashes now into DIR/unitU-TAG.image0,
// .chip1, .chip2-1 and .chip2-2, then "dumped TAG" on stdout), and for unit U "release U" (its
// held return, now or when it comes), "freeze U" and "thaw U" (its answers held, then let go),
// "slow U MS" (at most one answer per MS milliseconds; 0 ends it); end of input ends the
// program. On stdout: "ready" once it serves, then "attached hidrawN 1-P" and "detached hidrawN
// 1-P" as an adapter joins and leaves the bus (including its own restart into the boot loader),
// "held 1-P" as a return is held, and at the
// end, for each adapter, "received 1-P requestC=COUNT ... slices=COUNT": the requests by command
// code and the image slices that reached it. Its microcontroller's flash is left in
// DIR/flash-1-P.image0. Exit status 0; 1 when a step failed or an adapter was sent a request it
// does not understand (both said on stderr); 2 for bad arguments.
#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/event_loop.h"
#include "base/text_format.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"
#include "tests/linux_e2e/bus_numbers.h"
#include "tests/linux_e2e/device_tree.h"
#include "tests/linux_e2e/held_port.h"
#include "tests/linux_e2e/hidraw_file.h"
#include "tests/linux_e2e/hidraw_port.h"
#include "tests/linux_e2e/kernel_uevent.h"

namespace quellmark::e2e {
namespace {

struct Options {
  std::string work;
  std::vector<SimConfig> units = {SimConfig{}};
  bool renumber = false;
  bool holdReturns = false;
  HidrawFaults faults;
};

std::string ParseOptions(int argc, char** argv, Options& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--renumber") {
      out.renumber = true;
    } else if (arg == "--hold-returns") {
      out.holdReturns = true;
    } else if ((arg == "--fail-write" || arg == "--fail-read") && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || n == 0 || n > 1000000) {
        return arg + " wants a count from 1";
      }
      (arg == "--fail-write" ? out.faults.failWrite : out.faults.failRead) =
          static_cast<unsigned>(n);
    } else if ((arg == "--work" || arg == "--sim") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--work") {
        out.work = value;
      } else if (std::string error = ParseSimUnits(value, out.units); !error.empty()) {
        return error;
      }
    } else {
      return "unexpected argument " + arg;
    }
  }
  for (const SimConfig& unit : out.units) {
    if (!unit.identityKnown) {
      return "identity=0: an adapter here always sits on a USB port";
    }
  }
  return out.work.empty() ? "--work DIR is required" : std::string();
}

bool IsFileSystem(const char* path, decltype(statfs::f_type) magic) {
  struct statfs info {};
  return ::statfs(path, &info) == 0 && info.f_type == magic;
}

// Each message the host writes is one output report; anything else is not this adapter's.
void ToAdapter(EventLoop& loop, SimulatedAdapter& adapter, std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kReportSize || bytes[0] != kReportId) {
    std::fprintf(stderr, "fake-hidraw: ignored a %zu-byte write with report id %u\n", bytes.size(),
                 unsigned{bytes[0]});
    return;
  }
  IspReport report;
  std::copy(bytes.begin(), bytes.end(), report.begin());
  loop.Post([&adapter, report] { adapter.OnOutputReport(report); });
}

std::string SaveBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.flush() ? std::string() : "cannot write " + path;
}

// What every adapter's port shares: the kernel's pieces and numbers.
struct Bus {
  const DeviceTree& tree;
  KernelUevent& uevent;
  BusNumbers& numbers;
};

// One adapter with its served file and its port.
class Unit {
 public:
  Unit(EventLoop& loop, const SimConfig& config, const Bus& bus, std::string served, unsigned port,
       HidrawFaults faults, bool holdReturns)
      : served_(std::move(served)),
        name_(FormatText("1-%u", port)),
        file_([this,
               &loop](std::span<const std::uint8_t> bytes) { ToAdapter(loop, adapter_, bytes); },
              faults),
        port_(file_, bus.tree, bus.uevent, bus.numbers, served_, PortPlace{port, config.serial},
              stdout),
        held_(loop, port_, name_, holdReturns, stdout),
        adapter_(loop, config, held_) {
    port_.Carry(&adapter_);
  }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;

  std::string Start() {
    std::ofstream(served_).close();
    return file_.Start(served_);
  }
  void Stop() { file_.Stop(); }
  void Plug() {
    held_.BeginPlug();
    adapter_.Plug();
    held_.EndPlug();
  }
  HeldPort& held() { return held_; }
  SimulatedAdapter& adapter() { return adapter_; }
  const std::string& name() const { return name_; }
  bool failed() const { return port_.failed(); }

  // What reached the adapter, as one line: "received 1-P requestC=COUNT ... slices=COUNT".
  std::string Received() const {
    std::string line = "received " + name_;
    for (unsigned code = 0; code < 256; ++code) {
      if (const std::uint32_t count = adapter_.requestCount(static_cast<std::uint8_t>(code))) {
        line += FormatText(" request%u=%u", code, static_cast<unsigned>(count));
      }
    }
    const std::uint32_t slices = adapter_.sliceCount(SimTarget::kImage0) +
                                 adapter_.sliceCount(SimTarget::kChip1) +
                                 adapter_.sliceCount(SimTarget::kChip2);
    return line + FormatText(" slices=%u", static_cast<unsigned>(slices));
  }
  // The microcontroller's flash as the adapter holds it, byte for byte.
  std::string SaveFlash(const std::string& path) const {
    return SaveBytes(path, adapter_.image0Flash());
  }
  // Every flash of the adapter now, into STEM.image0, .chip1, .chip2-1 and .chip2-2.
  std::string DumpFlashes(const std::string& stem) const {
    std::string why = SaveBytes(stem + ".image0", adapter_.image0Flash());
    for (const auto& [part, bytes] : {std::pair{".chip1", &adapter_.chip1Flash()},
                                      std::pair{".chip2-1", &adapter_.chip2File1()},
                                      std::pair{".chip2-2", &adapter_.chip2File2()}}) {
      if (why.empty()) {
        why = SaveBytes(stem + part, *bytes);
      }
    }
    return why;
  }

 private:
  const std::string served_;
  const std::string name_;
  HidrawFile file_;
  HidrawPort port_;
  HeldPort held_;
  SimulatedAdapter adapter_;
};

// A number from `least` to `most`, the whole word.
std::optional<std::size_t> ParseNumber(const std::string& word, std::size_t least,
                                       std::size_t most) {
  std::size_t number = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, number);
  if (ec != std::errc() || ptr != end || number < least || number > most) {
    return std::nullopt;
  }
  return number;
}

// One line of the test's commands but "dump": "plug" or "unplug", alone (every unit) or with a
// unit number from 1; "release U", "freeze U" or "thaw U"; "slow U MS".
struct Command {
  std::string verb;
  std::optional<std::size_t> unit;  // from 0; none: every unit
  std::uint32_t intervalMs = 0;
};

std::optional<Command> ParseCommand(const std::string& line, std::size_t unitCount) {
  std::istringstream in(line);
  const std::vector<std::string> words{std::istream_iterator<std::string>(in),
                                       std::istream_iterator<std::string>()};
  if (words.empty()) {
    return std::nullopt;
  }
  Command command{words[0], std::nullopt, 0};
  std::size_t wanted = 0;  // words, the verb's included
  if (command.verb == "plug" || command.verb == "unplug") {
    wanted = words.size() == 1 ? 1 : 2;
  } else if (command.verb == "release" || command.verb == "freeze" || command.verb == "thaw") {
    wanted = 2;
  } else if (command.verb == "slow") {
    wanted = 3;
  }
  if (wanted == 0 || words.size() != wanted) {
    return std::nullopt;
  }
  if (wanted >= 2) {
    const std::optional<std::size_t> number = ParseNumber(words[1], 1, unitCount);
    if (!number) {
      return std::nullopt;
    }
    command.unit = *number - 1;
  }
  if (wanted == 3) {
    // A minute apart is already longer than any program waits for an answer.
    const std::optional<std::size_t> interval = ParseNumber(words[2], 0, 60000);
    if (!interval) {
      return std::nullopt;
    }
    command.intervalMs = static_cast<std::uint32_t>(*interval);
  }
  return command;
}

// On the loop: the command's step on each unit it names.
void Obey(const Command& command, std::deque<Unit>& units) {
  for (std::size_t u = 0; u < units.size(); ++u) {
    if (command.unit && *command.unit != u) {
      continue;
    }
    Unit& unit = units[u];
    if (command.verb == "plug") {
      unit.Plug();
    } else if (command.verb == "unplug") {
      unit.adapter().Unplug();
    } else if (command.verb == "release") {
      unit.held().Release();
    } else if (command.verb == "freeze") {
      unit.held().Freeze();
    } else if (command.verb == "thaw") {
      unit.held().Thaw();
    } else {
      unit.held().Slow(command.intervalMs);
    }
  }
}

int Run(const Options& options) {
  // Never on the machine's own /sys and /dev.
  if (!IsFileSystem("/sys", TMPFS_MAGIC) || !IsFileSystem("/dev", OVERLAYFS_SUPER_MAGIC)) {
    std::fputs(
        "fake-hidraw: /sys must be a tmpfs and /dev an overlay (a private mount "
        "namespace made for the test)\n",
        stderr);
    return 1;
  }
  const DeviceTree tree("/sys", "/dev");
  KernelUevent uevent;
  std::string error = tree.CreateBus();
  if (error.empty()) {
    error = uevent.Open();
  }
  BusNumbers numbers(options.renumber);
  const Bus bus{tree, uevent, numbers};

  EventLoop loop(EventLoop::ClockKind::kReal);
  const bool lone = options.units.size() == 1;
  std::deque<Unit> units;
  for (const SimConfig& config : options.units) {
    const unsigned port = lone ? 2 : static_cast<unsigned>(config.unit);
    const std::string served =
        options.work + (lone ? std::string("/hidraw") : FormatText("/hidraw-1-%u", port));
    units.emplace_back(loop, config, bus, served, port, options.faults, options.holdReturns);
    if (error.empty()) {
      error = units.back().Start();
    }
  }
  if (!error.empty()) {
    std::fprintf(stderr, "fake-hidraw: %s\n", error.c_str());
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);

  bool dumpFailed = false;  // loop thread
  std::thread commands([&loop, &units, &options, &dumpFailed] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.starts_with("dump ")) {
        loop.Post([&units, &options, &dumpFailed, tag = line.substr(5)] {
          for (std::size_t u = 0; u < units.size(); ++u) {
            const std::string why = units[u].DumpFlashes(
                FormatText("%s/unit%zu-%s", options.work.c_str(), u + 1, tag.c_str()));
            if (!why.empty()) {
              std::fprintf(stderr, "fake-hidraw: %s\n", why.c_str());
              dumpFailed = true;
            }
          }
          std::printf("dumped %s\n", tag.c_str());
          std::fflush(stdout);
        });
        continue;
      }
      std::optional<Command> command = ParseCommand(line, units.size());
      if (!command) {
        std::fprintf(stderr, "fake-hidraw: unknown command '%s'\n", line.c_str());
        continue;
      }
      loop.Post([&units, command = std::move(*command)] { Obey(command, units); });
    }
    // Through the loop: a Quit() before the loop runs would be forgotten when it starts.
    loop.Post([&loop] { loop.Quit(); });
  });
  loop.RunFor(std::chrono::hours(24));
  commands.join();
  loop.Post([&units] {
    for (Unit& unit : units) {
      unit.adapter().Unplug();
    }
  });
  loop.RunReady();

  bool failed = dumpFailed;
  for (Unit& unit : units) {
    unit.Stop();
    std::printf("%s\n", unit.Received().c_str());
    if (const std::string why = unit.SaveFlash(options.work + "/flash-" + unit.name() + ".image0");
        !why.empty()) {
      std::fprintf(stderr, "fake-hidraw: %s\n", why.c_str());
      failed = true;
    }
    for (const std::string& complaint : unit.adapter().protocolErrors()) {
      std::fprintf(stderr, "fake-hidraw: the adapter on %s did not understand: %s\n",
                   unit.name().c_str(), complaint.c_str());
    }
    failed = failed || unit.failed() || !unit.adapter().protocolErrors().empty();
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace
}  // namespace quellmark::e2e

int main(int argc, char** argv) {
  quellmark::e2e::Options options;
  if (const std::string error = quellmark::e2e::ParseOptions(argc, argv, options); !error.empty()) {
    std::fprintf(stderr,
                 "fake-hidraw: %s\nusage: fake-hidraw --work DIR [--sim KEY=VALUE,...] "
                 "[--renumber] [--fail-write N] [--fail-read N]\n",
                 error.c_str());
    return 2;
  }
  return quellmark::e2e::Run(options);
}
