#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace quellmark {

// Messages another process (a test driver) may send to the bar besides the progress control's
// own PBM_GETPOS: the colour of the filled part as 0xAARRGGBB.
inline constexpr UINT kBarGetColour = WM_APP + 0x61;

// The progress bar of the dialog, drawn as a cylinder with GDI+ over an existing
// "msctls_progress32" control: range 0..100, positions clamped into it, the percentage written
// across it, the filled part in a colour of its own (gold until told otherwise). PBM_SETPOS and
// PBM_GETPOS keep working, so the control can be driven and read as any progress bar.
//
// Thread: the control's (UI) thread. Attach once; the bar must outlive the control's window or
// Detach first. Needs a started GDI+ to draw.
class CylinderProgressBar {
 public:
  static constexpr std::uint32_t kDefaultColour = 0xFFFFD700;

  CylinderProgressBar() = default;
  CylinderProgressBar(const CylinderProgressBar&) = delete;
  CylinderProgressBar& operator=(const CylinderProgressBar&) = delete;
  ~CylinderProgressBar() { Detach(); }

  void Attach(HWND control);
  void Detach();

  // Clamped into 0..100, then shown. A change of position is told to assistive technology
  // (a screen reader speaks it) and to the position observer.
  void SetPos(int percent);
  // Called on the UI thread with each new position; empty for none.
  void SetPositionObserver(std::function<void(int)> observer) { observer_ = std::move(observer); }
  int GetPos() const { return position_; }
  void SetBarColour(std::uint32_t argb, bool repaint);
  std::uint32_t barColour() const { return colour_; }
  HWND window() const { return control_; }

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);
  void Paint();

  HWND control_ = nullptr;
  int position_ = 0;
  std::uint32_t colour_ = kDefaultColour;
  std::function<void(int)> observer_;
};

}  // namespace quellmark
