#pragma once

#include <windows.h>

#include <string>

#include "ui/progress.h"
#include "ui/win32/cylinder_bar.h"

namespace quellmark {

// The progress display's view of the real controls: the cylinder bar, and the hidden mirror edit
// and the dialog, once added to the display as its mirror. UI thread; Bind before the first
// record arrives.
class ControlsProgressView final : public ProgressView, public ProgressMirror {
 public:
  explicit ControlsProgressView(CylinderProgressBar& bar) : bar_(bar) {}
  void Bind(HWND dialog, HWND mirrorEdit) {
    dialog_ = dialog;
    mirrorEdit_ = mirrorEdit;
  }

  void SetBarPosition(int percent) override { bar_.SetPos(percent); }
  void SetMirrorText(const std::string& text) override;
  void InvalidateDialog() override;

 private:
  CylinderProgressBar& bar_;
  HWND dialog_ = nullptr;
  HWND mirrorEdit_ = nullptr;
};

}  // namespace quellmark
