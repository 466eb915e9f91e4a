// Ctrl-C and its kin on Windows. The system calls the console's control handler on a thread it
// starts for each event, which is the watching thread the program's contract asks for.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "app/cli/signal_watch.h"

namespace quellmark {
namespace {

// The numbers of the Linux signals the same request would be there, so that both programs
// answer with one set of exit codes.
constexpr int kInterrupt = 2;   // Ctrl-C, Ctrl-Break
constexpr int kHangUp = 1;      // the console window closed
constexpr int kTerminate = 15;  // the user logging off, the system shutting down

// The control handler is a plain function the system may call until the program's last
// moment, so what it reaches lives as long as the program: one watch per program.
std::mutex g_mutex;
std::function<void(int)> g_handler;

int SignalFor(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return kInterrupt;
    case CTRL_CLOSE_EVENT:
      return kHangUp;
    default:
      return kTerminate;
  }
}

}  // namespace

struct SignalWatch::Impl {};

namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const int signo = SignalFor(event);
  {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_handler) {
      std::_Exit(ExitCodeForSignal(signo));
    }
    g_handler(signo);
  }
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    // The system ends the process as soon as this returns (or after a few seconds): give the
    // update the time to stop between two requests and tell the user; the program's own exit
    // ends this thread with it.
    ::Sleep(10000);
  }
  return TRUE;
}

}  // namespace

int ExitCodeForSignal(int signo) { return 128 + signo; }

SignalWatch::SignalWatch() { ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE); }

SignalWatch::~SignalWatch() {
  ::SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
  SetHandler(nullptr);
}

void SignalWatch::SetHandler(std::function<void(int)> handler) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_handler = std::move(handler);
}

}  // namespace quellmark
