// Ctrl-C and its kin on Windows, and the end of the session. The system calls the console's
// control handler on a thread it starts for each event, which is the watching thread the
// program's contract asks for. A logoff or shutdown arrives instead as messages to a hidden
// top-level window (session_end.h says why), on a thread of its own.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "app/cli/run_endings.h"
#include "app/cli/signal_watch.h"
#include "app/cli/win32/session_end.h"
#include "ui/win32/shutdown_block.h"

namespace quellmark {
namespace {

// The numbers of the Linux signals the same request would be there, so that both programs
// answer with one set of exit codes.
constexpr int kInterrupt = 2;   // Ctrl-C, Ctrl-Break
constexpr int kHangUp = 1;      // the console window closed
constexpr int kTerminate = 15;  // the user logging off, the system shutting down

// The system ends the process as soon as a handler of the console window's closing or of the
// session's end returns (or after a few seconds): this long the update is given to stop
// between two requests and tell the user. The program's own exit ends the wait sooner.
constexpr DWORD kStopGraceMs = 10000;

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

// Until a handler is set nothing has begun, and the request ends the program at once.
void Deliver(int signo) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_handler) {
    std::_Exit(ExitCodeOf(Ending::kInterrupted, signo));
  }
  g_handler(signo);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  Deliver(SignalFor(event));
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    ::Sleep(kStopGraceMs);
  }
  return TRUE;
}

constexpr wchar_t kWindowClass[] = L"QuellmarkConsoleSession";
constexpr UINT kHoldMessage = WM_APP + 1;  // wParam 1: an update begins; 0: one has ended
constexpr UINT kStopMessage = WM_APP + 2;
// A window thread that does not take a hold within this long is not worth the update's wait.
constexpr UINT kHoldTimeoutMs = 5000;

// The hidden window that hears of the session's end. Its thread does nothing else, so that it
// answers while the program's own threads are busy.
class SessionEndWindow {
 public:
  SessionEndWindow() : leaving_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    thread_ = std::thread([this, made = std::move(made)]() mutable { Run(made); });
    window_ = window.get();
  }
  SessionEndWindow(const SessionEndWindow&) = delete;
  SessionEndWindow& operator=(const SessionEndWindow&) = delete;

  ~SessionEndWindow() {
    ::SetEvent(leaving_);
    if (window_ != nullptr) {
      ::PostMessageW(window_, kStopMessage, 0, 0);
    }
    thread_.join();
    ::CloseHandle(leaving_);
  }

  // Without it the program goes on as it did before there was one.
  bool Made() const { return window_ != nullptr; }

  // From any thread but the window's; true once the window has taken the hold or release.
  bool Hold(bool hold) const {
    DWORD_PTR taken = FALSE;
    return ::SendMessageTimeoutW(window_, kHoldMessage, static_cast<WPARAM>(hold), 0, SMTO_BLOCK,
                                 kHoldTimeoutMs, &taken) != 0 &&
           taken != FALSE;
  }

 private:
  void Run(std::promise<HWND>& made) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &SessionEndWindow::Proc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A second watch in one process (the tests make several) finds the class there already.
    ::RegisterClassExW(&windowClass);
    // Top-level, not message-only: Windows asks only top-level windows about the session's
    // end. Never shown.
    const HWND window = ::CreateWindowExW(0, kWindowClass, L"quellmark-cli", WS_OVERLAPPED, 0, 0, 0,
                                          0, nullptr, nullptr, instance, this);
    made.set_value(window);
    if (window == nullptr) {
      return;
    }
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::DispatchMessageW(&message);
    }
    block_.End();
    ::DestroyWindow(window);
  }

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SessionEndWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
      return ::DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
      case kHoldMessage:
        self->OnHold(window, wParam != 0);
        return TRUE;
      case WM_QUERYENDSESSION:
        return self->block_.OnQueryEndSession();
      case WM_ENDSESSION:
        // The session ends all the same: the user chose to end it regardless, or the system
        // does not ask (a critical shutdown). Windows ends the process once this returns.
        if (wParam != FALSE) {
          Deliver(kTerminate);
          self->WaitForTheEnd();
        }
        return 0;
      case WM_CLOSE:
        return 0;  // only the program ends this window
      case kStopMessage:
        ::PostQuitMessage(0);
        return 0;
      default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
  }

  void OnHold(HWND window, bool hold) {
    if (hold) {
      if (holds_++ == 0) {
        block_.Begin(window);
      }
    } else if (holds_ > 0 && --holds_ == 0) {
      block_.End();
    }
  }

  // Until the program leaves, or the grace is over. A release sent meanwhile by the update's
  // ending is taken, so that the ending does not wait here for its answer.
  void WaitForTheEnd() const {
    const ULONGLONG until = ::GetTickCount64() + kStopGraceMs;
    for (;;) {
      MSG message;
      ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      const ULONGLONG now = ::GetTickCount64();
      if (now >= until ||
          ::MsgWaitForMultipleObjectsEx(1, &leaving_, static_cast<DWORD>(until - now),
                                        QS_SENDMESSAGE, MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0 + 1) {
        return;
      }
    }
  }

  const HANDLE leaving_;  // set when the program goes: its own end is at hand
  std::thread thread_;
  HWND window_ = nullptr;
  // The window thread's alone.
  ShutdownBlock block_;
  unsigned holds_ = 0;
};

// The program's one window, while its watch lives.
std::atomic<const SessionEndWindow*> g_window{nullptr};

bool HoldOrRelease(bool hold) {
  const SessionEndWindow* window = g_window.load();
  return window != nullptr && window->Hold(hold);
}

}  // namespace

struct SignalWatch::Impl {
  SessionEndWindow window;
};

SignalWatch::SignalWatch() : impl_(std::make_unique<Impl>()) {
  ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
  if (impl_->window.Made()) {
    g_window = &impl_->window;
  }
}

SignalWatch::~SignalWatch() {
  g_window = nullptr;
  ::SetConsoleCtrlHandler(&OnConsoleEvent, FALSE);
  SetHandler(nullptr);
}

void SignalWatch::SetHandler(std::function<void(int)> handler) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_handler = std::move(handler);
}

bool HoldOffSessionEnd() { return HoldOrRelease(true); }

bool ReleaseSessionEnd() { return HoldOrRelease(false); }

}  // namespace quellmark
