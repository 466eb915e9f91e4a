// dialog_driver: drives and inspects a running Quellmark dialog from another process, the way a
// user would see and touch it. Commands run in order in one process, so that several checks
// see the same moment:
//   wait-window S       wait up to S seconds for the dialog to be visible
//   state               print the buttons' and the bar's state and the version label
//   log                 print the message log
//   wait-log TEXT S     wait up to S seconds for TEXT to appear in the log
//   wait-bar MIN MAX S  wait up to S seconds for the bar's position to be within MIN..MAX
//   wait-shown ID S     wait up to S seconds for control ID to be visible
//   press ID            click button ID; refused (exit 1) when it is hidden or disabled
//   command ID [CODE]   send the dialog WM_COMMAND from control ID (CODE 0 by default) and wait
//                       until it is handled
//   breaks              print how many "\r\n" the log ends with
//   shot FILE.png       save a screenshot of the dialog
//   count-windows       print how many top-level windows carry the dialog's English caption or
//                       its mark
//   end-session         ask the dialog whether the session may end (WM_QUERYENDSESSION) and
//                       print "end-session allowed" or "end-session blocked"
//   console-end-session S  the same of the console program's hidden window, waiting up to S
//                       seconds for the program to have made it (one console program at a time)
//   console-session-ends  tell the console program's window that the session ends regardless
//                       (WM_ENDSESSION), as Windows does once the user chose to end it anyway
//   names               print for the log and the bar the label a screen reader names them by
//                       (the static control just before each, "label ID TEXT") and the name the
//                       system's accessibility proxy gives ("name ID TEXT", "name ID (none)"
//                       where the proxy offers none, as under Wine); the buttons' texts as
//                       "text ID TEXT"
//   watch-value S       count for S seconds the value-change events the bar raises; print
//                       "value-changes N"
//   load-library NAME   load the DLL NAME by bare name, as a program that does not restrict the
//                       search would
//   hold-window TITLE S show a window of our own titled TITLE for S seconds
//   hold-dialog TITLE S the same, a dialog-class ("#32770") window
//   texts               print the caption and the buttons' texts ("caption TEXT", "text ID TEXT")
//                       and the labels of the log and the bar ("label ID TEXT"), whatever
//                       the language
//   fit                 print the system's DPI ("dpi N"), then for the caption and the Update
//                       and Close buttons whether their text fits in the room they have, as
//                       measured here in the dialog's fonts ("fit ID ok", "clipped ID ...";
//                       0 is the caption), and "overlap" when the buttons overlap or leave
//                       the dialog
// Exit code 0 when every command succeeded, else 1 with a message on stderr.
#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
// GDI+'s headers use min and max unqualified.
#include <algorithm>
using std::max;  // NOLINT(misc-unused-using-decls): used by the GDI+ headers
using std::min;  // NOLINT(misc-unused-using-decls)
#include <gdiplus.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ui/win32/cylinder_bar.h"

namespace {

constexpr wchar_t kCaption[] = L"Firmware Update Tool for CORVANE Pelorix";
constexpr int kLogView = 1005;
constexpr int kProgressBar = 1002;
constexpr wchar_t kConsoleWindowClass[] = L"QuellmarkConsoleSession";

std::string Narrow(const std::wstring& text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) {
    return {};
  }
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), length);
  return out;
}

// Text of another process's window: WM_GETTEXT is carried across processes by the system.
std::wstring TextOf(HWND window) {
  const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT got = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(length + 1),
                                   reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

// The program marks its dialog with this window property: its caption is in the user's
// language.
constexpr wchar_t kDialogMark[] = L"Quellmark.MainDialog";

BOOL CALLBACK FindMarked(HWND window, LPARAM found) {
  if (GetPropW(window, kDialogMark) == nullptr || !IsWindowVisible(window)) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

HWND FindDialog() {
  HWND window = nullptr;
  EnumWindows(&FindMarked, reinterpret_cast<LPARAM>(&window));
  return window;
}

bool Fail(const std::string& message) {
  std::fprintf(stderr, "dialog_driver: %s\n", message.c_str());
  return false;
}

// Asks `window` as Windows does before a logoff or shutdown, and prints its answer.
bool AskEndSession(HWND window, const char* who) {
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer) == 0) {
    return Fail(std::string(who) + " did not answer WM_QUERYENDSESSION");
  }
  std::printf("end-session %s\n", answer != 0 ? "allowed" : "blocked");
  std::fflush(stdout);
  return true;
}

bool WaitFor(double seconds, const auto& done) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
  for (;;) {
    if (done()) {
      return true;
    }
    if (GetTickCount64() >= end) {
      return false;
    }
    Sleep(50);
  }
}

// The version label is the first child with id -1.
HWND VersionLabel(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == -1) {
      return child;
    }
  }
  return nullptr;
}

void PrintState(HWND dialog) {
  const struct {
    const char* name;
    int id;
  } buttons[] = {{"close", 2}, {"update", 3}, {"scan", 1000}, {"test", 1003}};
  for (const auto& button : buttons) {
    const HWND control = GetDlgItem(dialog, button.id);
    std::printf("%s %s %s\n", button.name, IsWindowVisible(control) ? "visible" : "hidden",
                IsWindowEnabled(control) ? "enabled" : "disabled");
  }
  const HWND bar = GetDlgItem(dialog, kProgressBar);
  std::printf("bar %d\n", static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)));
  std::printf("colour 0x%08lX\n",
              static_cast<unsigned long>(SendMessageW(bar, quellmark::kBarGetColour, 0, 0)));
  std::printf("label %s\n", Narrow(TextOf(VersionLabel(dialog))).c_str());
  GUITHREADINFO thread{};
  thread.cbSize = sizeof(thread);
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread);
  // "none" is the state in which the dialog manager ignores Escape and Tab.
  if (thread.hwndFocus == nullptr) {
    std::printf("focus none\n");
  } else if (thread.hwndFocus == dialog) {
    std::printf("focus dialog\n");
  } else {
    std::printf("focus %d\n", GetDlgCtrlID(thread.hwndFocus));
  }
  std::fflush(stdout);
}

CLSID PngEncoder() {
  UINT count = 0;
  UINT size = 0;
  Gdiplus::GetImageEncodersSize(&count, &size);
  std::vector<BYTE> buffer(size);
  auto* const codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(count, size, codecs);
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) == L"image/png") {
      return codecs[i].Clsid;
    }
  }
  return CLSID{};
}

// What is on the screen where the dialog is, caption and frame included.
bool Screenshot(HWND dialog, const std::string& path) {
  RECT frame{};
  GetWindowRect(dialog, &frame);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  SelectObject(memory, previous);
  bool saved = false;
  {
    Gdiplus::Bitmap image(bitmap, nullptr);
    const CLSID png = PngEncoder();
    saved = image.Save(Widen(path).c_str(), &png, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved || Fail("cannot save " + path);
}

BOOL CALLBACK CountCaption(HWND window, LPARAM counter) {
  wchar_t title[128] = {};
  GetWindowTextW(window, title, 128);
  if (std::wstring(title) == kCaption || GetPropW(window, kDialogMark) != nullptr) {
    ++*reinterpret_cast<int*>(counter);
  }
  return TRUE;
}

// Runs this thread's messages for `seconds`.
void PumpMessages(double seconds) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
  while (GetTickCount64() < end) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
}

bool HoldWindow(const wchar_t* windowClass, const std::wstring& title, double seconds) {
  const HWND window =
      CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300,
                      100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    return Fail("cannot create the window");
  }
  std::printf("holding\n");
  std::fflush(stdout);
  PumpMessages(seconds);
  DestroyWindow(window);
  return true;
}

// The name a screen reader reads for a control, through the system's accessibility proxy.
std::string AccessibleName(HWND control) {
  IAccessible* accessible = nullptr;
  // Wine's proxy answers IDispatch only.
  const HRESULT got =
      AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                 reinterpret_cast<void**>(&accessible));
  if (FAILED(got) || accessible == nullptr) {
    return "(none)";
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  const HRESULT result = accessible->get_accName(self, &name);
  std::string text = "(none)";
  if (result == S_OK && name != nullptr) {
    text = Narrow(std::wstring(name, SysStringLen(name)));
  }
  SysFreeString(name);
  accessible->Release();
  return text;
}

// The label the accessibility proxy names a control by: the static control just before it.
std::string Label(HWND control) {
  const HWND previous = GetWindow(control, GW_HWNDPREV);
  wchar_t className[32] = {};
  if (previous == nullptr || GetClassNameW(previous, className, 32) == 0 ||
      lstrcmpiW(className, L"Static") != 0) {
    return "(none)";
  }
  return Narrow(TextOf(previous));
}

RECT RectInDialog(HWND dialog, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The text as DrawText lays it out in `font` ("&" marks the Alt key and takes no room).
SIZE Measure(HFONT font, const std::wstring& text) {
  const HDC dc = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(dc, font);
  RECT rect{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void PrintFit(int id, SIZE text, int roomWidth, int roomHeight) {
  if (text.cx <= roomWidth && text.cy <= roomHeight) {
    std::printf("fit %d ok\n", id);
  } else {
    std::printf("clipped %d text %ldx%ld room %dx%d\n", id, text.cx, text.cy, roomWidth,
                roomHeight);
  }
}

// Fonts made here as the system makes them for the dialog: the template's Arial 12 points at
// the system's DPI for the controls, the caption font for the caption.
void PrintFits(HWND dialog) {
  const HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  std::printf("dpi %d\n", dpi);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  const HFONT captionFont = CreateFontIndirectW(&metrics.lfCaptionFont);
  RECT frame{};
  GetWindowRect(dialog, &frame);
  // The caption's text runs between the frame's borders, a few pixels in from each.
  const int border = GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXEDGE);
  PrintFit(0, Measure(captionFont, TextOf(dialog)), frame.right - frame.left - 2 * border,
           GetSystemMetrics(SM_CYCAPTION));
  DeleteObject(captionFont);
  const HFONT font = CreateFontW(-MulDiv(12, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial");
  // A button draws its text inside its edge and the focus rectangle's margin.
  const int edge = 2 * GetSystemMetrics(SM_CXEDGE) + 2;
  for (const int id : {3, 2}) {
    RECT client{};
    GetClientRect(GetDlgItem(dialog, id), &client);
    PrintFit(id, Measure(font, TextOf(GetDlgItem(dialog, id))), client.right - 2 * edge,
             client.bottom);
  }
  DeleteObject(font);
  RECT inside{};
  GetClientRect(dialog, &inside);
  const RECT update = RectInDialog(dialog, GetDlgItem(dialog, 3));
  const RECT close = RectInDialog(dialog, GetDlgItem(dialog, 2));
  if (update.right > close.left || update.left < 0 || close.right > inside.right) {
    std::printf("overlap\n");
  }
  std::fflush(stdout);
}

HWND watchedBar = nullptr;
int valueChanges = 0;

void CALLBACK OnValueChange(HWINEVENTHOOK /*hook*/, DWORD /*event*/, HWND window, LONG object,
                            LONG /*child*/, DWORD /*thread*/, DWORD /*time*/) {
  if (window == watchedBar && object == OBJID_CLIENT) {
    ++valueChanges;
  }
}

int WatchValueChanges(HWND dialog, double seconds) {
  watchedBar = GetDlgItem(dialog, kProgressBar);
  valueChanges = 0;
  DWORD process = 0;
  GetWindowThreadProcessId(dialog, &process);
  const HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, nullptr, &OnValueChange,
                      process, 0, WINEVENT_OUTOFCONTEXT);
  if (hook == nullptr) {
    return -1;
  }
  // Out-of-context events arrive as messages of this thread.
  PumpMessages(seconds);
  UnhookWinEvent(hook);
  return valueChanges;
}

bool Run(const std::vector<std::string>& args) {
  HWND dialog = nullptr;
  auto need = [&](std::size_t i, std::size_t n) {
    return i + n < args.size() || Fail("missing arguments for " + args[i]);
  };
  auto found = [&] {
    dialog = dialog != nullptr && IsWindow(dialog) ? dialog : FindDialog();
    return dialog != nullptr || Fail("no dialog window");
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& command = args[i];
    if (command == "wait-window") {
      if (!need(i, 1)) return false;
      if (!WaitFor(std::atof(args[++i].c_str()),
                   [&] { return (dialog = FindDialog()) != nullptr; })) {
        return Fail("the dialog did not appear");
      }
    } else if (command == "state") {
      if (!found()) return false;
      PrintState(dialog);
    } else if (command == "log") {
      if (!found()) return false;
      std::printf("%s\n", Narrow(TextOf(GetDlgItem(dialog, kLogView))).c_str());
      std::fflush(stdout);
    } else if (command == "wait-log") {
      if (!need(i, 2) || !found()) return false;
      const std::wstring wanted = Widen(args[i + 1]);
      const double seconds = std::atof(args[i + 2].c_str());
      i += 2;
      if (!WaitFor(seconds, [&] {
            return TextOf(GetDlgItem(dialog, kLogView)).find(wanted) != std::wstring::npos;
          })) {
        return Fail("the log never showed \"" + args[i - 1] + "\"; it reads:\n" +
                    Narrow(TextOf(GetDlgItem(dialog, kLogView))));
      }
    } else if (command == "wait-bar") {
      if (!need(i, 3) || !found()) return false;
      const int low = std::atoi(args[i + 1].c_str());
      const int high = std::atoi(args[i + 2].c_str());
      const double seconds = std::atof(args[i + 3].c_str());
      i += 3;
      const HWND bar = GetDlgItem(dialog, kProgressBar);
      if (!WaitFor(seconds, [&] {
            const auto pos = static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
            return pos >= low && pos <= high;
          })) {
        return Fail("the bar never stood between " + args[i - 2] + " and " + args[i - 1]);
      }
    } else if (command == "wait-shown") {
      if (!need(i, 2) || !found()) return false;
      const HWND control = GetDlgItem(dialog, std::atoi(args[i + 1].c_str()));
      const double seconds = std::atof(args[i + 2].c_str());
      i += 2;
      if (!WaitFor(seconds, [&] { return control != nullptr && IsWindowVisible(control); })) {
        return Fail("control " + args[i - 1] + " was never shown");
      }
    } else if (command == "press") {
      if (!need(i, 1) || !found()) return false;
      const HWND button = GetDlgItem(dialog, std::atoi(args[++i].c_str()));
      if (button == nullptr || !IsWindowVisible(button) || !IsWindowEnabled(button)) {
        return Fail("button " + args[i] + " cannot be pressed");
      }
      PostMessageW(button, BM_CLICK, 0, 0);
    } else if (command == "command") {
      if (!need(i, 1) || !found()) return false;
      const int id = std::atoi(args[++i].c_str());
      int code = 0;
      if (i + 1 < args.size() && std::isdigit(static_cast<unsigned char>(args[i + 1][0])) != 0) {
        code = std::atoi(args[++i].c_str());
      }
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    } else if (command == "breaks") {
      if (!found()) return false;
      const std::wstring text = TextOf(GetDlgItem(dialog, kLogView));
      std::size_t breaks = 0;
      while (text.size() >= 2 * (breaks + 1) &&
             text.compare(text.size() - 2 * (breaks + 1), 2, L"\r\n") == 0) {
        ++breaks;
      }
      std::printf("breaks %zu\n", breaks);
      std::fflush(stdout);
    } else if (command == "shot") {
      if (!need(i, 1) || !found()) return false;
      Sleep(300);  // let a repaint that is under way land
      if (!Screenshot(dialog, args[++i])) return false;
    } else if (command == "count-windows") {
      int count = 0;
      EnumWindows(&CountCaption, reinterpret_cast<LPARAM>(&count));
      std::printf("windows %d\n", count);
      std::fflush(stdout);
    } else if (command == "end-session") {
      if (!found() || !AskEndSession(dialog, "the dialog")) return false;
    } else if (command == "console-end-session") {
      if (!need(i, 1)) return false;
      HWND console = nullptr;
      if (!WaitFor(std::atof(args[++i].c_str()), [&] {
            return (console = FindWindowW(kConsoleWindowClass, nullptr)) != nullptr;
          })) {
        return Fail("the console program has no window that hears of the session's end");
      }
      if (!AskEndSession(console, "the console program")) return false;
    } else if (command == "console-session-ends") {
      const HWND console = FindWindowW(kConsoleWindowClass, nullptr);
      if (console == nullptr) {
        return Fail("no console program's window");
      }
      // The program may end before it answers, as it would on Windows: no answer is wanted.
      DWORD_PTR ignored = 0;
      SendMessageTimeoutW(console, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 20000, &ignored);
    } else if (command == "names") {
      if (!found()) return false;
      for (const int id : {kLogView, kProgressBar}) {
        std::printf("label %d %s\n", id, Label(GetDlgItem(dialog, id)).c_str());
      }
      for (const int id : {kLogView, kProgressBar, 2, 3}) {
        std::printf("name %d %s\n", id, AccessibleName(GetDlgItem(dialog, id)).c_str());
      }
      for (const int id : {2, 3}) {
        std::printf("text %d %s\n", id, Narrow(TextOf(GetDlgItem(dialog, id))).c_str());
      }
      std::fflush(stdout);
    } else if (command == "texts") {
      if (!found()) return false;
      std::printf("caption %s\n", Narrow(TextOf(dialog)).c_str());
      for (const int id : {2, 3}) {
        std::printf("text %d %s\n", id, Narrow(TextOf(GetDlgItem(dialog, id))).c_str());
      }
      for (const int id : {kLogView, kProgressBar}) {
        std::printf("label %d %s\n", id, Label(GetDlgItem(dialog, id)).c_str());
      }
      std::fflush(stdout);
    } else if (command == "fit") {
      if (!found()) return false;
      PrintFits(dialog);
    } else if (command == "watch-value") {
      if (!need(i, 1) || !found()) return false;
      const int changes = WatchValueChanges(dialog, std::atof(args[++i].c_str()));
      if (changes < 0) {
        return Fail("cannot watch the bar's events");
      }
      std::printf("value-changes %d\n", changes);
      std::fflush(stdout);
    } else if (command == "load-library") {
      if (!need(i, 1)) return false;
      if (LoadLibraryW(Widen(args[++i]).c_str()) == nullptr) {
        return Fail("cannot load " + args[i]);
      }
    } else if (command == "hold-window" || command == "hold-dialog") {
      if (!need(i, 2)) return false;
      const wchar_t* windowClass = command == "hold-window" ? L"STATIC" : L"#32770";
      if (!HoldWindow(windowClass, Widen(args[i + 1]), std::atof(args[i + 2].c_str()))) {
        return false;
      }
      i += 2;
    } else {
      return Fail("unknown command " + command);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Pixels as the dialog, which is DPI-aware, has them.
  SetProcessDPIAware();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
  const bool ok = Run(std::vector<std::string>(argv + 1, argv + argc));
  Gdiplus::GdiplusShutdown(token);
  CoUninitialize();
  return ok ? 0 : 1;
}
