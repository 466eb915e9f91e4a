// fake-hidraw: the simulated Pelorix behind /dev/hidrawN, for the end-to-end tests of the Linux
// program's real hardware path. It changes /sys and /dev, so it runs only where both are
// private to the test: a tmpfs on /sys and an overlay on /dev, in a mount namespace of its own
// (and a network namespace, which keeps its uevents from the machine's listeners).
//
//   fake-hidraw --work DIR [--sim KEY=VALUE,...] [--renumber] [--fail-write N] [--fail-read N]
//
// --fail-write/--fail-read: the Nth output report written, or the Nth input report read, fails
// on a device that stays plugged (HidrawFaults).
//
// Commands on stdin, one a line: "plug", "unplug"; end of input ends the program. On stdout:
// "ready" once it serves, then "attached hidrawN" and "detached hidrawN" as the adapter joins
// and leaves the bus (including its own restart into the boot loader). Exit status 0; 1 when
// a step failed or the adapter was sent a request it does not understand (both said on
// stderr); 2 for bad arguments.
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "base/event_loop.h"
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
  SimConfig sim;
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
      } else if (std::string error = ParseSimOptions(value, out.sim); !error.empty()) {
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
  const std::string served = options.work + "/hidraw";
  std::ofstream(served).close();

  EventLoop loop(EventLoop::ClockKind::kReal);
  SimulatedAdapter* adapterForWrites = nullptr;
  HidrawFile file(
      [&](std::span<const std::uint8_t> bytes) { ToAdapter(loop, *adapterForWrites, bytes); },
      options.faults);
  HidrawPort port(file, tree, uevent, served, options.renumber, stdout);
  SimulatedAdapter adapter(loop, options.sim, port);
  adapterForWrites = &adapter;
  port.Carry(&adapter);
  if (error.empty()) {
    error = file.Start(served);
  }
  if (!error.empty()) {
    std::fprintf(stderr, "fake-hidraw: %s\n", error.c_str());
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);

  std::thread commands([&loop, &adapter] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "plug") {
        loop.Post([&adapter] { adapter.Plug(); });
      } else if (line == "unplug") {
        loop.Post([&adapter] { adapter.Unplug(); });
      } else {
        std::fprintf(stderr, "fake-hidraw: unknown command '%s'\n", line.c_str());
      }
    }
    // Through the loop: a Quit() before the loop runs would be forgotten when it starts.
    loop.Post([&loop] { loop.Quit(); });
  });
  loop.RunFor(std::chrono::hours(24));
  commands.join();
  loop.Post([&adapter] { adapter.Unplug(); });
  loop.RunReady();
  file.Stop();

  for (const std::string& complaint : adapter.protocolErrors()) {
    std::fprintf(stderr, "fake-hidraw: the adapter did not understand: %s\n", complaint.c_str());
  }
  return port.failed() || !adapter.protocolErrors().empty() ? 1 : 0;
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
