#include "app/win32/quellmark_app.h"

#include <commctrl.h>

#include <cstdlib>

#include "app/win32/quellmark_dlg.h"

namespace quellmark {

namespace {

// A user who starts the tool again has usually lost its window behind others: show them the
// one that is running rather than nothing at all.
void BringFirstCopyToFront() {
  const HWND first = FindWindowW(kDialogClass, kMainDialogCaption);
  if (first == nullptr) {
    return;  // still starting, or already ending
  }
  if (IsIconic(first) != FALSE) {
    ShowWindow(first, SW_RESTORE);
  }
  SetForegroundWindow(first);
}

}  // namespace

int CQuellmarkApp::Run(HINSTANCE instance) {
  InitInstance(instance);
  ExitInstance();
  return 0;
}

bool CQuellmarkApp::InitInstance(HINSTANCE instance) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);
  // The log is a "RichEdit20W" control; its class exists once this library is loaded, and the
  // library stays loaded for the life of the process.
  LoadLibraryW(L"RICHED20.DLL");

  // Another copy's window: leave it alone and end without a word. Only a dialog counts: a
  // window of any other program that shares the title (an Explorer folder of that name) would
  // otherwise keep the tool from ever starting, silently.
  if (FindWindowW(kDialogClass, kSingleInstanceName) != nullptr) {
    return false;
  }
  // The mutex is the real guard. It is never closed: it goes with the process, which is what
  // lets the next copy run.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, kSingleInstanceName);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    BringFirstCopyToFront();
    CloseHandle(mutex);
    std::exit(0);
  }

  gdiplusInitializer.Start();
  {
    CQuellmarkDlg dialog(instance);
    dialog.DoModal(nullptr);
  }
  return false;
}

void CQuellmarkApp::ExitInstance() { gdiplusInitializer.Stop(); }

}  // namespace quellmark

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  quellmark::CQuellmarkApp app;
  return app.Run(instance);
}
