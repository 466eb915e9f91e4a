// The row of buttons at the dialog's bottom right, widened for a translation that needs more
// room than the English had: every text fits, the row keeps its right edge and its gaps, and a
// row whose texts fit is left exactly where it was.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "ui/win32/button_fit.h"

namespace quellmark {
namespace {

constexpr int kClose = 2;
constexpr int kUpdate = 3;

// An empty dialog from a template in memory (MapDialogRect needs a dialog), buttons added in
// pixels with the dialog template's font.
class ButtonRow {
 public:
  ButtonRow() {
    struct {
      DLGTEMPLATE dialog;
      WORD menu, windowClass, title;
    } empty{};
    empty.dialog.style = WS_POPUP | WS_VISIBLE | WS_CAPTION;
    empty.dialog.cx = 244;
    empty.dialog.cy = 127;
    dialog_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &empty.dialog, nullptr,
                                         &ButtonRow::Proc, 0);
    font_ = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                        DEFAULT_PITCH | FF_DONTCARE, L"Arial");
  }
  ButtonRow(const ButtonRow&) = delete;
  ButtonRow& operator=(const ButtonRow&) = delete;
  ~ButtonRow() {
    DestroyWindow(dialog_);
    DeleteObject(font_);
  }

  HWND Add(int id, const wchar_t* text, RECT rect, bool visible = true) {
    const HWND button = CreateWindowExW(
        0, L"Button", text, WS_CHILD | BS_PUSHBUTTON | (visible ? WS_VISIBLE : 0), rect.left,
        rect.top, rect.right - rect.left, rect.bottom - rect.top, dialog_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return button;
  }
  RECT Rect(int id) const {
    RECT rect{};
    GetWindowRect(GetDlgItem(dialog_, id), &rect);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  HWND dialog() const { return dialog_; }

 private:
  static INT_PTR CALLBACK Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
  HWND dialog_ = nullptr;
  HFONT font_ = nullptr;
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct RowCase {
  const char* label;
  const wchar_t* close;
  const wchar_t* update;
  bool updateShown;
  bool fitsAsItIs;  // the English: the row must not move at all
};

TEST(ButtonFitTest, EveryTextFitsAndTheRowKeepsItsRightEdgeAndGap) {
  const RowCase cases[] = {
      {"English texts, room to spare", L"&Close", L"&Update", true, true},
      {"German, both longer", L"&Schlie\u00dfen", L"&Aktualisieren", true, false},
      {"French, Update much longer", L"&Fermer", L"&Mettre \u00e0 jour", true, false},
      {"Japanese, mnemonic in brackets", L"\u9589\u3058\u308b(&C)", L"\u66f4\u65b0(&U)", true,
       false},
      {"Update still hidden", L"&Schlie\u00dfen", L"&Aktualisieren", false, false},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.label);
    ButtonRow row;
    const RECT close{340, 190, 410, 210};
    const RECT update{242, 190, 322, 210};
    row.Add(kClose, c.close, close);
    row.Add(kUpdate, c.update, update, c.updateShown);
    const int closeNeeds = ButtonWidthForText(row.dialog(), GetDlgItem(row.dialog(), kClose));
    const int updateNeeds = ButtonWidthForText(row.dialog(), GetDlgItem(row.dialog(), kUpdate));

    FitButtonRow(row.dialog(), {kClose, kUpdate});

    const RECT closeNow = row.Rect(kClose);
    const RECT updateNow = row.Rect(kUpdate);
    EXPECT_EQ(closeNow.right, close.right);
    EXPECT_EQ(closeNow.left - updateNow.right, close.left - update.right) << "the gap";
    EXPECT_EQ(closeNow.top, close.top);
    EXPECT_EQ(closeNow.bottom, close.bottom);
    EXPECT_EQ(updateNow.right - updateNow.left,
              std::max<int>(update.right - update.left, updateNeeds));
    EXPECT_EQ(closeNow.right - closeNow.left, std::max<int>(close.right - close.left, closeNeeds));
    const bool fits =
        closeNeeds <= close.right - close.left && updateNeeds <= update.right - update.left;
    if (c.fitsAsItIs) {
      EXPECT_TRUE(fits) << "Close needs " << closeNeeds << ", Update " << updateNeeds;
    }
    if (fits) {
      EXPECT_TRUE(SameRect(closeNow, close) && SameRect(updateNow, update))
          << "a row that fits moved";
    }
  }
}

// The measure is the text's, not its length: a longer text needs more room, the "&" none.
TEST(ButtonFitTest, MeasuresTheTextAsTheButtonDrawsIt) {
  ButtonRow row;
  const HWND plain = row.Add(10, L"Close", {0, 0, 60, 20});
  const HWND marked = row.Add(11, L"&Close", {0, 30, 60, 50});
  const HWND longer = row.Add(12, L"Schlie\u00dfen", {0, 60, 60, 80});
  EXPECT_EQ(ButtonWidthForText(row.dialog(), marked), ButtonWidthForText(row.dialog(), plain));
  EXPECT_GT(ButtonWidthForText(row.dialog(), longer), ButtonWidthForText(row.dialog(), plain));
}

}  // namespace
}  // namespace quellmark
