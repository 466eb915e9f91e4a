// fake-hidraw: the simulated Pelorix behind /dev/hidrawN, for the end-to-end tests of the Linux
// program's real hardware path. It changes /sys and /dev, so it runs only where both are
// private to the test: a tmpfs on /sys and an overlay on /dev, in a mount namespace of its own
// (and a network namespace, which keeps its uevents from the machine's listeners).
//
//   fake-hidraw --work DIR [--sim KEY=VALUE,...] [--renumber] [--fail-write N] [--fail-read N]
//
// --sim takes the simulated adapter's keys; with units=N, N adapters on ports 1-2, 1-3, ...,
// each served from a file of its own, and UNIT:KEY=VALUE for one of them (as --simulate).
// --fail-write/--fail-read: the Nth output report written to an adapter, or the Nth input
// report read from it, fails on a device that stays plugged (HidrawFaults).
//
// Commands on stdin, one a line: "plug", "unplug" (every adapter), "dump TAG" (each unit U's
// flash into DIR/unitU-TAG.image0, .chip1, .chip2-1 and .chip2-2, then "dumped TAG" on
// stdout); end of input ends the program. On stdout: "ready" once it serves, then "attached
// hidrawN" and "detached hidrawN" as an adapter joins and leaves the bus (including its own
// restart into the boot loader). Exit status 0; 1 when a step failed or an adapter was sent a
// request it does not understand (both said on stderr); 2 for bad arguments.
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/event_loop.h"
#include "base/text_format.h"
#include "sim/sim_config.h"
#include "sim/simulated_adapter.h"
#include "tests/linux_e2e/device_tree.h"
#include "tests/linux_e2e/hidraw_file.h"
#include "tests/linux_e2e/hidraw_port.h"
#include "tests/linux_e2e/kernel_uevent.h"

namespace quellmark::e2e {
namespace {

struct Options {
  std::string work;
  std::vector<SimConfig> units = std::vector<SimConfig>(1);
  bool renumber = false;
  HidrawFaults faults;
};

std::string ParseOptions(int argc, char** argv, Options& out) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--renumber") {
      out.renumber = true;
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

// One adapter on the bus: the file its node serves, its place on the bus, and the adapter.
struct Unit {
  std::unique_ptr<HidrawFile> file;
  std::unique_ptr<HidrawPort> port;
  std::unique_ptr<SimulatedAdapter> adapter;
};

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// What each unit holds in its flash, for a test to compare with the images or with an earlier
// dump.
bool Dump(const std::string& work, const std::vector<std::unique_ptr<Unit>>& units,
          const std::string& tag) {
  bool written = true;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const SimulatedAdapter& adapter = *units[u]->adapter;
    const std::string stem = FormatText("%s/unit%zu-%s", work.c_str(), u + 1, tag.c_str());
    written = WriteBytes(stem + ".image0", adapter.image0Flash()) && written;
    written = WriteBytes(stem + ".chip1", adapter.chip1Flash()) && written;
    written = WriteBytes(stem + ".chip2-1", adapter.chip2File1()) && written;
    written = WriteBytes(stem + ".chip2-2", adapter.chip2File2()) && written;
  }
  return written;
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

  EventLoop loop(EventLoop::ClockKind::kReal);
  BusPlugs bus;
  std::vector<std::unique_ptr<Unit>> units;
  for (const SimConfig& config : options.units) {
    auto unit = std::make_unique<Unit>();
    const unsigned number = static_cast<unsigned>(units.size() + 1);
    const std::string served =
        options.work +
        (number == 1 ? std::string("/hidraw") : "/hidraw-unit" + std::to_string(number));
    std::ofstream(served).close();
    unit->file = std::make_unique<HidrawFile>(
        [&loop, target = unit.get()](std::span<const std::uint8_t> bytes) {
          ToAdapter(loop, *target->adapter, bytes);
        },
        options.faults);
    unit->port = std::make_unique<HidrawPort>(
        *unit->file, tree, uevent, served,
        PortPlace{number, static_cast<unsigned>(options.units.size()), options.renumber}, bus,
        stdout);
    unit->adapter = std::make_unique<SimulatedAdapter>(loop, config, *unit->port);
    unit->port->Carry(unit->adapter.get());
    if (error.empty()) {
      error = unit->file->Start(served);
    }
    units.push_back(std::move(unit));
  }
  if (!error.empty()) {
    std::fprintf(stderr, "fake-hidraw: %s\n", error.c_str());
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);

  bool dumpFailed = false;
  std::thread commands([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "plug" || line == "unplug") {
        loop.Post([&units, plug = line == "plug"] {
          for (const auto& unit : units) {
            plug ? unit->adapter->Plug() : unit->adapter->Unplug();
          }
        });
      } else if (line.starts_with("dump ")) {
        loop.Post([&, tag = line.substr(5)] {
          if (!Dump(options.work, units, tag)) {
            std::fprintf(stderr, "fake-hidraw: cannot dump the flash into %s\n",
                         options.work.c_str());
            dumpFailed = true;
          }
          std::printf("dumped %s\n", tag.c_str());
          std::fflush(stdout);
        });
      } else {
        std::fprintf(stderr, "fake-hidraw: unknown command '%s'\n", line.c_str());
      }
    }
    // Through the loop: a Quit() before the loop runs would be forgotten when it starts.
    loop.Post([&loop] { loop.Quit(); });
  });
  loop.RunFor(std::chrono::hours(24));
  commands.join();
  loop.Post([&units] {
    for (const auto& unit : units) {
      unit->adapter->Unplug();
    }
  });
  loop.RunReady();
  bool failed = dumpFailed;
  for (const auto& unit : units) {
    unit->file->Stop();
    for (const std::string& complaint : unit->adapter->protocolErrors()) {
      std::fprintf(stderr, "fake-hidraw: the adapter did not understand: %s\n", complaint.c_str());
    }
    failed = failed || unit->port->failed() || !unit->adapter->protocolErrors().empty();
  }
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
