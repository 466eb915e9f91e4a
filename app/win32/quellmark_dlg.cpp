#include "app/win32/quellmark_dlg.h"

#include <commctrl.h>

#include <utility>

#include "app/win32/dialog_texts.h"
#include "app/win32/outcome_announcement.h"
#include "app/win32/resource_ids.h"
#include "base/win32/utf16.h"
#include "ui/message_words.h"
#include "ui/translation.h"

namespace quellmark {
namespace {

// The one place that knows which of the template's controls each of the engine's buttons is.
int ControlOf(ButtonId button) {
  switch (button) {
    case ButtonId::kClose:
      return IDCANCEL;
    case ButtonId::kUpdate:
      return IDC_UPDATE;
    case ButtonId::kScanDevices:
      return IDC_SCAN_DEVICES;
  }
  return 0;
}

// The dialog's timers are the engine's, each under the id the engine gives it.
constexpr UINT_PTR kScanTimerId = TimerIdOf(EngineTimer::kScan);

bool IsEngineTimer(WPARAM id) {
  return id == kScanTimerId || id == TimerIdOf(EngineTimer::kExchange) ||
         id == TimerIdOf(EngineTimer::kStage);
}

const char* const kUpdateStillRunning =
    QUELLMARK_N_("The firmware update is still running; please wait until it has finished.\r\n");

const char* const kHeldByAnotherProgram = QUELLMARK_N_(
    "This Pelorix is held by another running firmware update program; nothing was sent to it.\r\n"
    "Please let that program finish, then disconnect and reconnect the Pelorix.\r\n");

const char* const kTestTooltip = QUELLMARK_N_("Test");

std::wstring Translated(const char* english) {
  return Widen(Translate(english)).value_or(std::wstring());
}

}  // namespace

void CQuellmarkDlg::SystemFeedback::Announce(std::wstring_view text, NotificationKind kind,
                                             NotificationProcessing processing) {
  AnnounceOutcome(announcer, text, kind, processing);
}

void CQuellmarkDlg::DialogLog::AppendLog(std::string text, std::uint32_t colour) {
  if (view) {
    view->AppendLog(std::move(text), colour);
  }
}

void CQuellmarkDlg::DialogLog::AppendMessage(const LogMessage& message, std::uint32_t colour) {
  AppendLog(InProgramLanguage(message), colour);
}

CQuellmarkDlg::CQuellmarkDlg(HINSTANCE instance)
    : instance_(instance),
      dialogLink_(MakeDialogLink(runner_)),
      resultFile_(dialogLink_->ResultDirectory()),
      engine_(bundle_, dialogLink_->Link(), replayLog_, *this, resultFile_) {
  appIcon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_QUELLMARK), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                          LR_DEFAULTCOLOR));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_QUELLMARK), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  replaying_ = dialogLink_->PlayReplayInto(replayLog_);
  dialogLink_->Link().SetEvents(&engine_);
  engine_.SetOutcomeHandler([this](const UpdateOutcome& outcome) { OnOutcome(outcome); });
}

CQuellmarkDlg::~CQuellmarkDlg() {
  dialogLink_->Link().SetEvents(nullptr);
  engine_.SetOutcomeHandler(nullptr);
  if (appIcon != nullptr) {
    DestroyIcon(appIcon);
  }
  if (smallIcon_ != nullptr) {
    DestroyIcon(smallIcon_);
  }
}

INT_PTR CQuellmarkDlg::DoModal(HWND parent) {
  return DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_QUELLMARK_DIALOG), parent,
                         &CQuellmarkDlg::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CQuellmarkDlg::DialogProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* const self = reinterpret_cast<CQuellmarkDlg*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->window_ = window;
    return self->OnInitDialog();
  }
  auto* const self = reinterpret_cast<CQuellmarkDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  return self != nullptr ? self->OnMessage(message, wParam, lParam) : FALSE;
}

INT_PTR CQuellmarkDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      return OnPaint();
    case WM_ERASEBKGND:
      if (background_.Erase(reinterpret_cast<HDC>(wParam))) {
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(appIcon);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORMSGBOX:
      return OnCtlColor(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_TIMER:
      if (IsEngineTimer(wParam)) {
        // The scan timer (timer 1) kills itself, then scans; a wait timer is one-shot like it.
        if (wParam != kScanTimerId) {
          ::KillTimer(window_, wParam);
        }
        engine_.OnTimer(static_cast<int>(wParam));
        if (wParam == kScanTimerId) {
          TellIfHeldByAnotherProgram();
        }
        return TRUE;
      }
      return FALSE;
    case WM_DEVICECHANGE:
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, dialogLink_->OnDeviceChange(wParam, lParam));
      return TRUE;
    case WM_SETFOCUS:
      // While Close is disabled the dialog keeps the focus it is given (EnableButton): the
      // default would hand it back to the disabled button, that is to no window.
      return IsWindowEnabled(Item(IDCANCEL)) ? FALSE : TRUE;
    case WM_CLOSE:
      // Alt+F4. The default sends IDCANCEL only while Close is enabled and otherwise beeps
      // without a word; say why instead.
      if (!MayEnd()) {
        return TRUE;
      }
      return FALSE;
    case WM_QUERYENDSESSION:
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, flashGuard_.OnQueryEndSession());
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL CQuellmarkDlg::OnInitDialog() {
  SetPropW(window_, kMainDialogProperty, window_);
  ShowDialogTexts(window_);
  log_.view = std::make_unique<RichEditLog>(Item(IDC_LOG_VIEW));
  progressBar.Attach(Item(IDC_PROGRESS_BAR));
  systemFeedback_.taskbar.Attach(window_);
  systemFeedback_.announcer = Item(IDC_LOG_VIEW);
  progressBar.SetPositionObserver([this](int percent) { feedback_.OnBarPosition(percent); });
  mirrorEdit.Attach(Item(IDC_MIRROR_EDIT));
  testButton.Attach(Item(IDC_TEST_BUTTON));
  progressView_.Bind(window_, Item(IDC_MIRROR_EDIT));
  progressDisplay_.AddMirror(progressView_);

  // The window is erased once before its first paint: the background must be there already.
  RECT client{};
  GetClientRect(window_, &client);
  background_.SetBitmap(instance_, IDB_BACKGROUND, client.right, client.bottom);

  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon));
  SendMessageW(window_, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(smallIcon_ != nullptr ? smallIcon_ : appIcon));

  // mainWindow: from here on progress has somewhere to go.
  progressPoster_.SetMainWindow();

  mirrorEdit.SetFontOwner(mirrorEdit.window());
  mirrorEdit.SetFont(L"Courier New", 18);
  mirrorEdit.SetTextColour(RGB(0, 0, 0));

  const bool noticesRegistered = dialogLink_->RegisterHidNotifications(window_);
  BundleLoaderSeams seams;
  // The version label is the first control with id -1; it stays hidden.
  seams.setVersionLabel = [this](const std::string& text) {
    SetWindowTextW(GetDlgItem(window_, -1), Widen(text).value_or(std::wstring()).c_str());
  };
  engine_.StartUp(seams);
  if (!noticesRegistered) {
    engine_.OnDeviceNoticesUnavailable();
  }

  // Close, not the log: a log that gets the focus first has all its text selected.
  SetFocus(Item(IDCANCEL));
  return FALSE;
}

BOOL CQuellmarkDlg::OnPaint() {
  RECT client{};
  GetClientRect(window_, &client);
  background_.SetBitmap(instance_, IDB_BACKGROUND, client.right, client.bottom);
  testButton.SetTooltipText(Translated(kTestTooltip).c_str(), true);
  testButton.DrawTransparent(false);
  if (!IsIconic(window_)) {
    return FALSE;  // the default painting, whose erase draws the background
  }
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window_, &paint);
  SendMessageW(window_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(dc, x, y, appIcon);
  EndPaint(window_, &paint);
  return TRUE;
}

INT_PTR CQuellmarkDlg::OnCtlColor(UINT message, HDC dc, HWND control) {
  if (control == mirrorEdit.window()) {
    return reinterpret_cast<INT_PTR>(mirrorEdit.OnCtlColor(dc));
  }
  if (message == WM_CTLCOLORSTATIC) {
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
  }
  return FALSE;  // the system's colours
}

BOOL CQuellmarkDlg::OnCommand(int id, int code) {
  switch (id) {
    case IDCANCEL:
      // Close, and Escape, which the dialog manager turns into IDCANCEL even while Close is
      // disabled.
      if (MayEnd()) {
        EndDialog(window_, IDCANCEL);
      }
      return TRUE;
    case IDC_UPDATE:
      if (code == BN_CLICKED) {
        // Before the update starts: its first request may already put the adapter at risk.
        if (engine_.View().deviceReady) {
          flashGuard_.Begin(window_);
          feedback_.OnUpdateStarted(progressBar.GetPos());
          if (replaying_) {
            replayLog_.Hold();
          }
        }
        engine_.OnUpdate();
      }
      return TRUE;
    case IDC_SCAN_DEVICES:
      if (code == BN_CLICKED) {
        engine_.ScanDevices();
        TellIfHeldByAnotherProgram();
      }
      return TRUE;
    case IDC_TEST_BUTTON:
      if (code == BN_CLICKED) {
        // The hidden "T" button: nine blank lines, one append each. No user sees the button,
        // but a click sent to it still lands here, and the log shows what the shipped dialog
        // showed.
        for (int i = 0; i < 9; ++i) {
          log_.AppendLog("\r\n", kLogBlack);
        }
      }
      return TRUE;
    case IDC_MIRROR_EDIT:
      if (code == EN_SETFOCUS) {
        SetFocus(Item(IDCANCEL));
      }
      return TRUE;
    default:
      // IDOK (Enter) ends nothing: only Close may end the dialog.
      return FALSE;
  }
}

bool CQuellmarkDlg::MayEnd() {
  // The update disabled Close: ending the dialog now would leave the adapter half-written.
  if (IsWindowEnabled(Item(IDCANCEL)) != FALSE) {
    return true;
  }
  log_.AppendLog(Translate(kUpdateStillRunning), kLogBlack);
  return false;
}

void CQuellmarkDlg::TellIfHeldByAnotherProgram() {
  // The engine's own line for an adapter it could not open says nothing of why; this one tells
  // the user that waiting is the remedy.
  if (!engine_.View().deviceReady && dialogLink_->HeldByAnotherProgram()) {
    log_.AppendLog(Translate(kHeldByAnotherProgram), kLogBlack);
  }
}

void CQuellmarkDlg::OnOutcome(const UpdateOutcome& outcome) {
  replayLog_.EndHold();
  // A replay that diverged ended where its adapter left, as a pulled one would, even when that
  // was the update's last request, sent after the checksum had matched.
  UpdateOutcome told = outcome;
  if (replayLog_.diverged() && told.ending == UpdateEnding::kUpdated) {
    told = {UpdateEnding::kFailed, EndingReason::kAdapterRemoved};
  }
  // Every ending of an update gives Close back, not responding included, and with it the
  // system's sleep and end of session.
  flashGuard_.End();
  feedback_.OnOutcome(told.ending);
  history_.Append(EndingRecord(told, engine_.View(), bundle_));
}

void CQuellmarkDlg::OnDestroy() {
  RemovePropW(window_, kMainDialogProperty);
  flashGuard_.End();
  feedback_.OnDialogEnding();
  progressBar.SetPositionObserver(nullptr);
  KillScanTimer();
  HidLink& link = dialogLink_->Link();
  link.CloseHidDevice();
  link.StopLinkThreads();
  bundle_.exeFile.reset();
  dialogLink_->UnregisterHidNotifications();
  // Progress has nowhere to go any more; what is still queued is released here.
  progressPoster_.ClearMainWindow();
  log_.view.reset();
  progressBar.Detach();
}

void CQuellmarkDlg::EnableButton(ButtonId button, bool enable) {
  const HWND control = Item(ControlOf(button));
  const bool hadFocus = GetFocus() == control;
  EnableWindow(control, enable ? TRUE : FALSE);
  if (!enable && hadFocus) {
    // A control disabled with the focus leaves it to no window, and the dialog then gets its
    // keys as system keys, which the dialog manager ignores: Escape and Tab would do nothing
    // until the user clicked a control. Close takes it when it can, else the dialog itself.
    const HWND close = Item(IDCANCEL);
    SetFocus(IsWindowEnabled(close) ? close : window_);
  }
}

void CQuellmarkDlg::ShowButton(ButtonId button) {
  ShowWindow(Item(ControlOf(button)), SW_SHOWNORMAL);
}

void CQuellmarkDlg::SetBarColour(std::uint32_t argb) { progressBar.SetBarColour(argb, true); }

void CQuellmarkDlg::SetBarPosition(int percent) { progressBar.SetPos(percent); }

void CQuellmarkDlg::PostProgress(std::string text, std::uint16_t percent) {
  progressPoster_.PostProgress(std::move(text), percent);
}

void CQuellmarkDlg::SetScanTimer(std::uint32_t milliseconds) {
  ::SetTimer(window_, kScanTimerId, milliseconds, nullptr);  // replaces a timer 1 still armed
}

void CQuellmarkDlg::KillScanTimer() { ::KillTimer(window_, kScanTimerId); }

void CQuellmarkDlg::SetWaitTimer(EngineTimer id, std::uint32_t milliseconds) {
  ::SetTimer(window_, static_cast<UINT_PTR>(TimerIdOf(id)), milliseconds, nullptr);
}

void CQuellmarkDlg::KillWaitTimer(EngineTimer id) {
  ::KillTimer(window_, static_cast<UINT_PTR>(TimerIdOf(id)));
}

}  // namespace quellmark
