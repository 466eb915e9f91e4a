#pragma once

#include <windows.h>

#include <string>

namespace quellmark {

// A push button with a tooltip, optionally painted over its parent's background instead of
// its own.
//
// Thread: the button's (UI) thread. Attach once; the object must outlive the button's window.
class TooltipButton {
 public:
  TooltipButton() = default;
  TooltipButton(const TooltipButton&) = delete;
  TooltipButton& operator=(const TooltipButton&) = delete;
  ~TooltipButton();

  void Attach(HWND button);
  // Creates the tooltip on first use, afterwards only changes its text and activation.
  void SetTooltipText(const wchar_t* text, bool activate);
  void DrawTransparent(bool repaint);
  HWND window() const { return button_; }
  HWND tooltip() const { return tooltip_; }

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);

  HWND button_ = nullptr;
  HWND tooltip_ = nullptr;
  std::wstring text_;
  bool transparent_ = false;
};

}  // namespace quellmark
