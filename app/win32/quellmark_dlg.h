#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/win32/dialog_link.h"
#include "app/win32/flash_guard.h"
#include "app/win32/taskbar_progress.h"
#include "app/win32/update_feedback.h"
#include "base/message_log.h"
#include "bundle/bundle_loader.h"
#include "engine/engine_ui.h"
#include "engine/update_engine.h"
#include "quellmark_version.h"
#include "ui/history_recorder.h"
#include "ui/progress.h"
#include "ui/replay_log.h"
#include "ui/win32/bitmap_background.h"
#include "ui/win32/color_edit.h"
#include "ui/win32/cylinder_bar.h"
#include "ui/win32/progress_win32.h"
#include "ui/win32/result_file_win32.h"
#include "ui/win32/rich_log.h"
#include "ui/win32/tooltip_button.h"
#include "ui/win32/win32_task_runner.h"

namespace quellmark {

// The window property that marks the main dialog, whatever language its caption is in: how a
// second copy finds the first.
inline constexpr wchar_t kMainDialogProperty[] = L"Quellmark.MainDialog";

// The main dialog: template 102, the message log, the progress bar and the buttons, and the
// engine it drives. The engine, the link's reports, the timers and the progress records all
// run on this dialog's thread, each as a message of its queue.
//
// Thread: construct, DoModal and destroy on the UI thread, the process's main thread.
class CQuellmarkDlg final : public EngineUi {
 public:
  explicit CQuellmarkDlg(HINSTANCE instance);
  CQuellmarkDlg(const CQuellmarkDlg&) = delete;
  CQuellmarkDlg& operator=(const CQuellmarkDlg&) = delete;
  ~CQuellmarkDlg() override;

  // Runs the dialog modally until Close, Escape or the system closes it.
  INT_PTR DoModal(HWND parent);

  // EngineUi
  void EnableButton(ButtonId button, bool enable) override;
  void ShowButton(ButtonId button) override;
  void SetBarColour(std::uint32_t argb) override;
  void SetBarPosition(int percent) override;
  void PostProgress(std::string text, std::uint16_t percent) override;
  void SetScanTimer(std::uint32_t milliseconds) override;
  void KillScanTimer() override;
  void SetWaitTimer(EngineTimer id, std::uint32_t milliseconds) override;
  void KillWaitTimer(EngineTimer id) override;

 private:
  // Appends to the rich edit once the dialog has one; nothing is appended before.
  class DialogLog final : public MessageLog {
   public:
    void AppendLog(std::string text, std::uint32_t colour) override;
    // The engine's lines in the program's language (ui/message_words.h).
    void AppendMessage(const LogMessage& message, std::uint32_t colour) override;
    std::unique_ptr<RichEditLog> view;
  };

  // The task-bar button and UI Automation, told what UpdateFeedback decides.
  class SystemFeedback final : public FeedbackOutput {
   public:
    void SetTaskbarState(TaskbarState state) override { taskbar.SetState(state); }
    void SetTaskbarValue(int percent) override { taskbar.SetValue(percent); }
    void Announce(std::wstring_view text, NotificationKind kind,
                  NotificationProcessing processing) override;
    TaskbarProgress taskbar;
    HWND announcer = nullptr;  // the log, whose window the notification is raised on
  };

  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnInitDialog();
  BOOL OnPaint();
  INT_PTR OnCtlColor(UINT message, HDC dc, HWND control);
  BOOL OnCommand(int id, int code);
  // Escape, Alt+F4 and Close: true when the dialog may end now.
  bool MayEnd();
  // After a scan: a line in the log when the adapter found was not opened because another
  // program holds it.
  void TellIfHeldByAnotherProgram();
  void OnOutcome(const UpdateOutcome& outcome);
  void OnDestroy();
  HWND Item(int id) const { return GetDlgItem(window_, id); }

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HICON appIcon = nullptr;
  HICON smallIcon_ = nullptr;

  Win32TaskRunner runner_;
  DialogLog log_;
  // The engine's log. Only a replay (the demo's) ever holds it back; it outlives the link.
  ReplayLog replayLog_{log_};
  std::unique_ptr<DialogLink> dialogLink_;
  bool replaying_ = false;  // the link's adapter plays a recording
  Win32ResultFile resultFile_;
  BundleInfo bundle_;
  UpdateEngine engine_;
  // Each ending the engine tells is recorded beside the result file.
  HistoryRecorder history_{resultFile_, "Quellmark", QUELLMARK_VERSION_TEXT, SystemSecondsNow};
  FlashGuard flashGuard_;
  SystemFeedback systemFeedback_;
  UpdateFeedback feedback_{systemFeedback_};

  BitmapBackground background_;
  ColorEdit mirrorEdit;
  TooltipButton testButton;
  CylinderProgressBar progressBar;
  ControlsProgressView progressView_{progressBar};
  ProgressDisplay progressDisplay_{progressView_};
  ProgressPoster progressPoster_{runner_, progressDisplay_};
};

}  // namespace quellmark
