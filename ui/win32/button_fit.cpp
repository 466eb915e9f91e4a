/*
 * Measures button texts and lays a row out again from right to left, widening where a text needs
 * it. FitButtonRow first records where every button stands, then moves them one by one, each
 * placed from the left edge of the one before.
 */
#include "ui/win32/button_fit.h"

#include <algorithm>
#include <string>
#include <vector>

namespace quellmark {
namespace {

RECT RectInDialog(HWND dialog, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

int ButtonWidthForText(HWND dialog, HWND button) {
  const int length = GetWindowTextLengthW(button);
  // One more than the length, for the terminating null that GetWindowTextW writes; the resize then
  // trims to the characters copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(button, text.data(), length + 1)));
  const HDC dc = GetDC(button);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(button, WM_GETFONT, 0, 0));
  const HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT measured{0, 0, 0, 0};
  // The measure the button's own drawing uses, fallback fonts for CJK text included.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
            DT_CALCRECT | DT_SINGLELINE);
  if (previous != nullptr) {
    SelectObject(dc, previous);
  }
  ReleaseDC(button, dc);
  // Eight horizontal dialog units, four for each side, which MapDialogRect turns into pixels.
  RECT margin{0, 0, 8, 0};
  MapDialogRect(dialog, &margin);
  return (measured.right - measured.left) + margin.right;
}

void FitButtonRow(HWND dialog, std::initializer_list<int> idsFromTheRight) {
  struct Placed {
    HWND button;
    RECT was;
  };
  std::vector<Placed> row;
  for (const int id : idsFromTheRight) {
    if (const HWND button = GetDlgItem(dialog, id)) {
      row.push_back({button, RectInDialog(dialog, button)});
    }
  }
  int right = row.empty() ? 0 : row.front().was.right;
  for (std::size_t i = 0; i < row.size(); ++i) {
    const RECT& was = row[i].was;
    if (i > 0) {
      // Taken from the old positions: with buttons at 200-275 and 120-190 the gap is 10. If the
      // first now needs 95, it starts at 180, and the second ends at 170.
      right -= row[i - 1].was.left - was.right;  // the gap that stood between the two
    }
    const int width =
        std::max<int>(was.right - was.left, ButtonWidthForText(dialog, row[i].button));
    right -= width;
    MoveWindow(row[i].button, right, was.top, width, was.bottom - was.top, FALSE);
  }
}

}  // namespace quellmark
