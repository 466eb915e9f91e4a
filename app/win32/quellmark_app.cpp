#include "app/win32/quellmark_app.h"

#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>

#include "app/win32/quellmark_dlg.h"
#include "base/win32/system_library.h"
#include "ui/translation.h"
#include "ui/win32/ui_language.h"

namespace quellmark {

namespace {

BOOL CALLBACK FindMainDialog(HWND window, LPARAM found) {
  if (GetPropW(window, kMainDialogProperty) == nullptr) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// A user who starts the tool again has usually lost its window behind others: show them the
// one that is running rather than nothing at all. Found by its mark, not its caption, which
// is in the language the first copy chose.
void BringFirstCopyToFront() {
  HWND first = nullptr;
  EnumWindows(&FindMainDialog, reinterpret_cast<LPARAM>(&first));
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
  // library stays loaded for the life of the process. From System32 only: RICHED20.DLL is not
  // one of the DLLs Windows always takes from there, and one planted beside the program would
  // run its code in ours.
  LoadSystemLibrary(L"RICHED20.DLL");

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
  // The task-bar button's progress and the screen reader's announcements are COM objects of
  // this thread.
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  {
    CQuellmarkDlg dialog(instance);
    dialog.DoModal(nullptr);
  }
  if (com) {
    CoUninitialize();
  }
  return false;
}

void CQuellmarkApp::ExitInstance() { gdiplusInitializer.Stop(); }

}  // namespace quellmark

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  // Before anything can load a DLL by name.
  quellmark::RestrictDllSearchToSystem32();
  // Before any text is chosen, and before the dialog's threads could read the language.
  quellmark::SetProgramLanguage(quellmark::WindowsProgramLanguage());
  quellmark::CQuellmarkApp app;
  return app.Run(instance);
}
