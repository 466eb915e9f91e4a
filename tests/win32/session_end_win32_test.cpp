// The console program's answer to the end of the session: its hidden window refuses a logoff
// or shutdown while any update runs, and hears the session ending regardless as the request to
// stop that a Linux program gets as SIGTERM.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/cli/run_endings.h"
#include "app/cli/signal_watch.h"
#include "app/cli/update_guard.h"

namespace quellmark {
namespace {

// The window Windows would ask, this process's own (a test program beside may have one too).
HWND SessionWindow() {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && GetClassNameW(window, name, 64) > 0 &&
            std::wstring(name) == L"QuellmarkConsoleSession") {
          reinterpret_cast<Search*>(param)->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

LRESULT MayEnd(HWND window) { return SendMessageW(window, WM_QUERYENDSESSION, 0, 0); }

TEST(SessionEndWin32, RefusedWhileAnyUpdateRuns) {
  SignalWatch watch;
  const HWND window = SessionWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetParent(window), nullptr) << "Windows asks top-level windows only";
  EXPECT_EQ(MayEnd(window), TRUE) << "before any update";
  {
    // A run of several units holds one guard, and each unit's session may hold its own.
    UpdateGuard all;
    UpdateGuard unit;
    all.Begin();
    EXPECT_EQ(MayEnd(window), FALSE);
    unit.Begin();
    unit.End();
    EXPECT_EQ(MayEnd(window), FALSE) << "one update over, another still running";
    all.End();
    EXPECT_EQ(MayEnd(window), TRUE);
    all.Begin();  // left open as the run goes
    EXPECT_EQ(MayEnd(window), FALSE);
  }
  EXPECT_EQ(MayEnd(window), TRUE);
}

TEST(SessionEndWin32, TheSessionEndingRegardlessIsARequestToStop) {
  std::mutex mutex;
  std::condition_variable told;
  std::vector<int> signals;
  SignalWatch watch;
  watch.SetHandler([&](int signo) {
    const std::lock_guard<std::mutex> lock(mutex);
    signals.push_back(signo);
    told.notify_all();
  });
  const HWND window = SessionWindow();
  ASSERT_NE(window, nullptr);
  // Another program refused it, and the session goes on: nothing to stop.
  SendMessageW(window, WM_ENDSESSION, FALSE, 0);
  {
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(signals.empty());
  }
  // Not waited for: the window holds the system back until the program leaves, which here is
  // when the watch goes.
  ASSERT_TRUE(SendNotifyMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
  std::unique_lock<std::mutex> lock(mutex);
  told.wait(lock, [&] { return !signals.empty(); });
  EXPECT_EQ(signals, std::vector<int>{15});
  EXPECT_EQ(ExitCodeOf(Ending::kInterrupted, signals.front()), 143);
}

}  // namespace
}  // namespace quellmark
