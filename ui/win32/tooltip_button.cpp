/*
 * Hooks an existing button through a window subclass whose reference data is the object itself, so
 * messages reach the object's state without a lookup. Attach comes first, since SetTooltipText
 * does nothing until there is a button. The tooltip window is made by the first text and reused by
 * later ones. When the button's window goes, the subclass clears the stored handle.
 */
#include "ui/win32/tooltip_button.h"

#include <commctrl.h>

namespace quellmark {
namespace {

constexpr UINT_PTR kSubclassId = 0x51C2;

TTTOOLINFOW ToolFor(HWND button, wchar_t* text) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  // The tool is the button's own window, and the tooltip watches that window's mouse messages
  // itself, so nobody has to relay them.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(button);
  tool.uId = reinterpret_cast<UINT_PTR>(button);
  tool.lpszText = text;
  return tool;
}

}  // namespace

TooltipButton::~TooltipButton() {
  if (button_ != nullptr) {
    RemoveWindowSubclass(button_, &TooltipButton::SubclassProc, kSubclassId);
  }
  if (tooltip_ != nullptr) {
    DestroyWindow(tooltip_);
  }
}

void TooltipButton::Attach(HWND button) {
  button_ = button;
  SetWindowSubclass(button_, &TooltipButton::SubclassProc, kSubclassId,
                    reinterpret_cast<DWORD_PTR>(this));
}

void TooltipButton::SetTooltipText(const wchar_t* text, bool activate) {
  if (button_ == nullptr) {
    return;
  }
  text_ = text;
  TTTOOLINFOW tool = ToolFor(button_, text_.data());
  if (tooltip_ == nullptr) {
    tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, GetParent(button_),
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  } else {
    // The control finds the tool by the same parent and button handle it was added with.
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  SendMessageW(tooltip_, TTM_ACTIVATE, activate ? TRUE : FALSE, 0);
}

void TooltipButton::DrawTransparent(bool repaint) {
  transparent_ = true;
  if (repaint && button_ != nullptr) {
    InvalidateRect(button_, nullptr, TRUE);
  }
}

LRESULT CALLBACK TooltipButton::SubclassProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR self) {
  auto* const button = reinterpret_cast<TooltipButton*>(self);
  if (message == WM_ERASEBKGND && button->transparent_) {
    return 1;  // leave the parent's background where the button does not paint
  }
  if (message == WM_NCDESTROY) {
    // Last message the window gets. With the handle cleared, the destructor does not touch a dead
    // window.
    RemoveWindowSubclass(window, &TooltipButton::SubclassProc, kSubclassId);
    button->button_ = nullptr;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace quellmark
