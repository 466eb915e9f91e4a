// Decoding of hidraw uevents, the monitor's thread starting and stopping on its own, and (as
// root) the monitor against uevents the kernel itself sends, in a network namespace of its own.
#include "hid/linux/linux_hid_monitor.h"

#include <linux/netlink.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hid/linux/hidraw_uevent.h"

namespace quellmark {
namespace {

TEST(LinuxHidMonitorTest, DecodesHidrawUevents) {
  struct Case {
    const char* label;
    const char* action;
    const char* devName;
    std::optional<DeviceChangeKind> kind;
    std::string path;
  };
  const Case cases[] = {
      {"add, bare DEVNAME", "add", "hidraw0", DeviceChangeKind::kArrival, "/run/dev/hidraw0"},
      {"remove, libudev's /dev/ form", "remove", "/dev/hidraw12", DeviceChangeKind::kRemoval,
       "/run/dev/hidraw12"},
      {"change is nothing to the link", "change", "hidraw0", std::nullopt, ""},
      {"bind is nothing to the link", "bind", "hidraw0", std::nullopt, ""},
      {"no node name", "add", "", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<DeviceChange> change = DecodeHidrawUevent(c.action, c.devName, "/run/dev");
    ASSERT_EQ(change.has_value(), c.kind.has_value());
    if (change) {
      EXPECT_EQ(change->kind, *c.kind);
      EXPECT_TRUE(change->isInterface);
      EXPECT_EQ(change->interfacePath, c.path);
    }
  }
}

// Holds posted tasks until the test runs them, as a UI thread busy elsewhere would.
class HeldRunner final : public TaskRunner {
 public:
  void Post(Task task) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }
  TimerId CallAfter(Duration, Task) override { return 0; }
  void Cancel(TimerId) override {}

  bool WaitForPosts(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, timeout, [&] { return tasks_.size() >= count; });
  }
  void RunAll() {
    std::vector<Task> tasks;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      tasks.swap(tasks_);
    }
    for (Task& task : tasks) {
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::vector<Task> tasks_;
};

// Sends a uevent as the kernel's socket carries it: to the kernel (port 0), which sends it on
// to the listeners with itself as the sender, or straight to the listeners (group 1) with this
// process as the sender.
bool SendUevent(const std::string& body, bool throughKernel) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) {
    return false;
  }
  sockaddr_nl to{};
  to.nl_family = AF_NETLINK;
  to.nl_groups = throughKernel ? 0 : 1;
  std::vector<char> message;
  if (throughKernel) {
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body.size()));
    header.nlmsg_type = NLMSG_MIN_TYPE;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    // Exactly the message, no alignment padding: the kernel passes padding on as empty
    // fields, and libudev drops such an event.
    message.resize(NLMSG_LENGTH(body.size()));
    std::memcpy(message.data(), &header, sizeof header);
    std::memcpy(message.data() + NLMSG_HDRLEN, body.data(), body.size());
  } else {
    message.assign(body.begin(), body.end());
  }
  const ssize_t sent = ::sendto(fd, message.data(), message.size(), 0,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
  return sent == static_cast<ssize_t>(message.size());
}

std::string Uevent(const std::string& action, const std::string& subsystem,
                   const std::string& name) {
  const std::string devpath = "/devices/virtual/quellmark-test/" + name;
  std::string body = action + "@" + devpath + '\0';
  for (const std::string& field :
       {"ACTION=" + action, "DEVPATH=" + devpath, "SUBSYSTEM=" + subsystem,
        std::string("MAJOR=247"), std::string("MINOR=7"), "DEVNAME=" + name}) {
    body += field + '\0';
  }
  return body;
}

// Runs in a child process inside a new network namespace, where the uevents it sends reach no
// one else. Exit codes: 0 passed, 77 no namespace (not root), others name the failing step.
int MonitorSeesKernelUevents() {
  if (::unshare(CLONE_NEWNET) != 0) {
    return 77;
  }
  HeldRunner ui;
  std::vector<DeviceChange> seen;
  LinuxHidMonitor monitor(ui, "/test-dev", [&](const DeviceChange& c) { seen.push_back(c); });
  std::string whyNot;
  if (!monitor.Start(whyNot)) {
    return 2;
  }
  // Forged by a process, another subsystem, then the two the link wants.
  if (!SendUevent(Uevent("add", "hidraw", "hidraw5"), false) ||
      !SendUevent(Uevent("add", "input", "event3"), true) ||
      !SendUevent(Uevent("add", "hidraw", "hidraw7"), true) ||
      !SendUevent(Uevent("remove", "hidraw", "hidraw7"), true)) {
    return 3;
  }
  if (!ui.WaitForPosts(2, std::chrono::seconds(10))) {
    return 4;
  }
  ui.RunAll();
  if (seen.size() != 2) {
    return 5;
  }
  if (seen[0].kind != DeviceChangeKind::kArrival || seen[1].kind != DeviceChangeKind::kRemoval) {
    return 6;
  }
  for (const DeviceChange& c : seen) {
    if (!c.isInterface || c.interfacePath != "/test-dev/hidraw7") {
      return 7;
    }
  }
  // A change still on its way to the UI thread when the monitor stops reaches no one.
  if (!SendUevent(Uevent("add", "hidraw", "hidraw8"), true) ||
      !ui.WaitForPosts(1, std::chrono::seconds(10))) {
    return 8;
  }
  monitor.Stop();
  ui.RunAll();
  return seen.size() == 2 ? 0 : 9;
}

TEST(LinuxHidMonitorTest, KernelUeventsOnly) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::_exit(MonitorSeesKernelUevents());
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pid_t done = 0;
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the monitor child did not finish";
  }
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "needs root for a network namespace of its own";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failing step, see MonitorSeesKernelUevents";
}

TEST(LinuxHidMonitorTest, StopsWithoutTheUiThread) {
  HeldRunner ui;
  int changes = 0;
  LinuxHidMonitor monitor(ui, "/dev", [&](const DeviceChange&) { ++changes; });
  std::string whyNot;
  if (!monitor.Start(whyNot)) {
    GTEST_SKIP() << whyNot;
  }
  EXPECT_TRUE(monitor.Start(whyNot));  // already running: nothing more
  monitor.Stop();
  monitor.Stop();
  ui.RunAll();
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace quellmark
