#pragma once

#include <windows.h>

namespace quellmark {

// The dialog's own texts (caption, buttons, the labels a screen reader names the log and the
// bar by) in the program's language, over the template's English; in any other language than
// English the buttons are then widened where the translation needs the room. The English
// dialog keeps the template's layout exactly.
//
// Thread: the dialog's, during its initialisation.
void ShowDialogTexts(HWND dialog);

}  // namespace quellmark
