#include "app/win32/dialog_texts.h"

#include <optional>
#include <string>

#include "app/win32/resource_ids.h"
#include "base/win32/utf16.h"
#include "ui/translation.h"
#include "ui/win32/button_fit.h"

namespace quellmark {
namespace {

// The template's English texts, the catalog's message ids; 0 stands for the caption.
struct DialogText {
  int id;
  const char* english;
};
constexpr DialogText kDialogTexts[] = {
    {0, QUELLMARK_N_("Firmware Update Tool for CORVANE Pelorix")},
    {IDCANCEL, QUELLMARK_N_("&Close")},
    {IDC_UPDATE, QUELLMARK_N_("&Update")},
    {IDC_LOG_LABEL, QUELLMARK_N_("Message log")},
    {IDC_PROGRESS_LABEL, QUELLMARK_N_("Update progress")},
};

}  // namespace

void ShowDialogTexts(HWND dialog) {
  if (ProgramLanguage() == Language::kEnglish) {
    return;  // the template's texts are the English ones, and its layout is theirs
  }
  for (const DialogText& text : kDialogTexts) {
    const std::optional<std::wstring> wide = Widen(Translate(text.english));
    if (!wide) {
      continue;  // the build refuses a catalog that is not UTF-8; the English stays
    }
    SetWindowTextW(text.id == 0 ? dialog : GetDlgItem(dialog, text.id), wide->c_str());
  }
  FitButtonRow(dialog, {IDCANCEL, IDC_UPDATE});
}

}  // namespace quellmark
