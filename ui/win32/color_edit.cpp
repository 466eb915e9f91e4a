/*
 * Makes and owns the edit's font, and answers the dialog's colour request with the text colour and
 * a hollow brush.
 */
#include "ui/win32/color_edit.h"

namespace quellmark {

ColorEdit::~ColorEdit() {
  if (font_ != nullptr) {
    DeleteObject(font_);
  }
}

void ColorEdit::SetFont(const wchar_t* face, int height) {
  const HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 FIXED_PITCH | FF_MODERN, face);
  if (font == nullptr) {
    return;
  }
  // The window gets the new font before the old one is deleted, so it is never left drawing with a
  // dead handle.
  if (fontTarget_ != nullptr) {
    SendMessageW(fontTarget_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  if (font_ != nullptr) {
    DeleteObject(font_);
  }
  font_ = font;
}

HBRUSH ColorEdit::OnCtlColor(HDC dc) const {
  SetTextColor(dc, textColour_);
  SetBkMode(dc, TRANSPARENT);
  // A stock object, so nobody has to delete it.
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

}  // namespace quellmark
