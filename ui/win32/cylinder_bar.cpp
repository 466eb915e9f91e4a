#include "ui/win32/cylinder_bar.h"

#include <commctrl.h>
// GDI+'s headers use min and max unqualified.
#include <algorithm>
using std::max;  // NOLINT(misc-unused-using-decls): used by the GDI+ headers
using std::min;  // NOLINT(misc-unused-using-decls)
#include <gdiplus.h>

#include <cwchar>

namespace quellmark {
namespace {

constexpr UINT_PTR kSubclassId = 0x51C1;

// `argb` moved towards white (amount > 0) or black (amount < 0), alpha kept.
Gdiplus::Color Shade(std::uint32_t argb, float amount) {
  auto channel = [amount](std::uint32_t value) {
    const float v = static_cast<float>(value & 0xFFU);
    const float target = amount > 0 ? 255.0F : 0.0F;
    const float a = amount > 0 ? amount : -amount;
    return static_cast<BYTE>(v + (target - v) * a);
  };
  return Gdiplus::Color(static_cast<BYTE>(argb >> 24), channel(argb >> 16), channel(argb >> 8),
                        channel(argb));
}

// A lying cylinder: a body with an elliptic cap at each end, shaded from top to bottom.
void FillCylinder(Gdiplus::Graphics& graphics, const Gdiplus::RectF& body, float capWidth,
                  std::uint32_t argb) {
  Gdiplus::GraphicsPath path;
  path.AddArc(body.X - capWidth / 2, body.Y, capWidth, body.Height, 90.0F, 180.0F);
  path.AddArc(body.X + body.Width - capWidth / 2, body.Y, capWidth, body.Height, 270.0F, 180.0F);
  path.CloseFigure();
  Gdiplus::LinearGradientBrush shading(Gdiplus::PointF(0, body.Y - 1),
                                       Gdiplus::PointF(0, body.Y + body.Height + 1),
                                       Shade(argb, 0.55F), Shade(argb, -0.25F));
  const Gdiplus::REAL positions[] = {0.0F, 0.35F, 1.0F};
  const Gdiplus::Color colours[] = {Shade(argb, 0.45F), Shade(argb, 0.1F), Shade(argb, -0.3F)};
  shading.SetInterpolationColors(colours, positions, 3);
  graphics.FillPath(&shading, &path);
}

}  // namespace

void CylinderProgressBar::Attach(HWND control) {
  Detach();
  control_ = control;
  SetWindowSubclass(control_, &CylinderProgressBar::SubclassProc, kSubclassId,
                    reinterpret_cast<DWORD_PTR>(this));
  SendMessageW(control_, PBM_SETRANGE32, 0, 100);
  InvalidateRect(control_, nullptr, FALSE);
}

void CylinderProgressBar::Detach() {
  if (control_ != nullptr) {
    RemoveWindowSubclass(control_, &CylinderProgressBar::SubclassProc, kSubclassId);
    control_ = nullptr;
  }
}

void CylinderProgressBar::SetPos(int percent) {
  const int previous = position_;
  position_ = std::clamp(percent, 0, 100);
  if (control_ != nullptr) {
    InvalidateRect(control_, nullptr, FALSE);
  }
  if (position_ == previous) {
    return;
  }
  // The progress control would raise this itself, but the subclass answers PBM_SETPOS in its
  // place; without it a screen reader never hears the bar move.
  if (control_ != nullptr) {
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, control_, OBJID_CLIENT, CHILDID_SELF);
  }
  if (observer_) {
    observer_(position_);
  }
}

void CylinderProgressBar::SetBarColour(std::uint32_t argb, bool repaint) {
  colour_ = argb;
  if (repaint && control_ != nullptr) {
    InvalidateRect(control_, nullptr, FALSE);
  }
}

void CylinderProgressBar::Paint() {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(control_, &paint);
  RECT client{};
  GetClientRect(control_, &client);
  const int width = client.right;
  const int height = client.bottom;
  if (width > 0 && height > 0) {
    // Drawn off screen first, so that a bar moving hundreds of times a transfer never flickers.
    Gdiplus::Bitmap buffer(width, height, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&buffer);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    graphics.Clear(Gdiplus::Color(255, 236, 236, 236));

    const float capWidth = static_cast<float>(height) / 2.0F;
    const Gdiplus::RectF body(capWidth / 2 + 0.5F, 0.5F, static_cast<float>(width) - capWidth - 1,
                              static_cast<float>(height) - 1);
    FillCylinder(graphics, body, capWidth, 0xFFE4E4E4);
    if (position_ > 0) {
      Gdiplus::RectF filled = body;
      filled.Width = body.Width * static_cast<float>(position_) / 100.0F;
      FillCylinder(graphics, filled, capWidth, colour_);
      // The visible end of the filled part, as the cut face of the cylinder.
      const Gdiplus::SolidBrush face(Shade(colour_, 0.3F));
      graphics.FillEllipse(&face, filled.X + filled.Width - capWidth / 2, filled.Y, capWidth,
                           filled.Height);
    }
    const Gdiplus::Pen outline(Gdiplus::Color(255, 128, 128, 128), 1.0F);
    graphics.DrawEllipse(&outline, body.X + body.Width - capWidth / 2, body.Y, capWidth,
                         body.Height);

    Gdiplus::Graphics screen(dc);
    screen.DrawImage(&buffer, 0, 0, width, height);

    // The percentage through GDI, whose font mapper finds a stand-in on machines without Arial
    // (GDI+ only takes installed families).
    wchar_t text[16];
    std::swprintf(text, sizeof(text) / sizeof(text[0]), L"%d%%", position_);
    const HFONT font = CreateFontW(-(height - 2), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                   DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   ANTIALIASED_QUALITY, VARIABLE_PITCH | FF_SWISS, L"Arial");
    const HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  EndPaint(control_, &paint);
}

LRESULT CALLBACK CylinderProgressBar::SubclassProc(HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR self) {
  auto* const bar = reinterpret_cast<CylinderProgressBar*>(self);
  switch (message) {
    case PBM_SETPOS: {
      const int previous = bar->position_;
      bar->SetPos(static_cast<int>(wParam));
      return previous;
    }
    case PBM_GETPOS:
      return bar->position_;
    case kBarGetColour:
      return static_cast<LRESULT>(bar->colour_);
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_PAINT:
      bar->Paint();
      return 0;
    case WM_NCDESTROY:
      bar->Detach();
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace quellmark
