#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ui/progress.h"
#include "ui/win32/cylinder_bar.h"

namespace quellmark {

// The message that carries a progress record to the dialog: wParam 0, lParam the record.
inline constexpr UINT kProgressRecordMessage = WM_USER + 3;

// Posts each record to the dialog's window; the handler takes it back with TakeProgressRecord.
// A record that cannot be posted (the window is gone) is released at once.
//
// Thread: Post from any thread while `window` may still exist.
class WindowProgressTarget final : public ProgressTarget {
 public:
  explicit WindowProgressTarget(HWND window) : window_(window) {}
  void Post(std::unique_ptr<ProgressRecord> record) override;

 private:
  HWND window_;
};

// The record that a kProgressRecordMessage carries; null when it carries none.
std::unique_ptr<ProgressRecord> TakeProgressRecord(LPARAM lParam);

// Releases the records still queued for `window`. The dialog calls it while being destroyed,
// since queued messages die with their window and would take their records with them.
void DropQueuedProgressRecords(HWND window);

// The progress display's view of the real controls: the cylinder bar, the hidden mirror edit
// and the dialog. UI thread; Bind before the first record arrives.
class ControlsProgressView final : public ProgressView {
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
