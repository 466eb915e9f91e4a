#pragma once

#include <windows.h>

#include "ui/win32/gdiplus_session.h"

namespace quellmark {

// The title another copy is recognised by, and the name of the single-instance mutex. It is
// not the dialog's caption.
inline constexpr wchar_t kSingleInstanceName[] = L"Firmware update tool";
// The window class of every dialog box.
inline constexpr wchar_t kDialogClass[] = L"#32770";

// The program: one running copy at a time, GDI+ for the progress bar, the main dialog run
// modally. Thread: the process's main thread.
class CQuellmarkApp {
 public:
  // Returns the process's exit code.
  int Run(HINSTANCE instance);

 private:
  // False when the program is to end without showing anything.
  bool InitInstance(HINSTANCE instance);
  void ExitInstance();

  GdiplusSession gdiplusInitializer;
};

}  // namespace quellmark
