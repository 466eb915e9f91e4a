#pragma once

#include <windows.h>

namespace quellmark {

// An edit control with a font and a text colour of its own, drawn on a transparent background
// (the dialog's colour handler asks it through OnCtlColor).
//
// Thread: the control's (UI) thread. The object owns the font it made and must outlive the
// windows it gave it to.
class ColorEdit {
 public:
  ColorEdit() = default;
  ColorEdit(const ColorEdit&) = delete;
  ColorEdit& operator=(const ColorEdit&) = delete;
  ~ColorEdit();

  void Attach(HWND edit) { edit_ = edit; }
  void SetFontOwner(HWND target) { fontTarget_ = target; }
  // A normal-weight, fixed-pitch font of that face and height in logical units.
  void SetFont(const wchar_t* face, int height);
  void SetTextColour(COLORREF colour) { textColour_ = colour; }
  COLORREF textColour() const { return textColour_; }
  // The answer to the edit's WM_CTLCOLOR request.
  HBRUSH OnCtlColor(HDC dc) const;
  HWND window() const { return edit_; }

 private:
  HWND edit_ = nullptr;
  HWND fontTarget_ = nullptr;
  HFONT font_ = nullptr;
  COLORREF textColour_ = RGB(0, 0, 0);
};

}  // namespace quellmark
