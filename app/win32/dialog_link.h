#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "base/task_runner.h"
#include "hid/hid_link.h"
#include "ui/replay_log.h"

namespace quellmark {

// What makes Quellmark.exe and QuellmarkDemo.exe different: the adapter's link, how the dialog
// hears of devices coming and going, and where the result file goes. Each program links exactly
// one MakeDialogLink (dialog_link_real.cpp, dialog_link_demo.cpp); the dialog is the same.
//
// Thread: the UI thread, the thread of `ui`. Lifetime: the dialog owns it; `ui` outlives it.
class DialogLink {
 public:
  virtual ~DialogLink() = default;
  virtual HidLink& Link() = 0;
  // False when the system refused the registration: arrivals and removals then go unheard.
  virtual bool RegisterHidNotifications(HWND dialog) = 0;
  virtual void UnregisterHidNotifications() = 0;
  // WM_DEVICECHANGE: TRUE when the notification named the adapter's interface being removed.
  virtual BOOL OnDeviceChange(WPARAM eventType, LPARAM data) = 0;
  // After a scan: the adapter it selected was not opened because another program holds it.
  virtual bool HeldByAnotherProgram() = 0;
  // The folder of the result file, ending with a backslash.
  virtual std::string ResultDirectory() const = 0;
  // True when the adapter plays a recording (the demo's replay=): from then on `log` is told
  // of each request the recording bears out and of the first that diverges. `log` outlives
  // the link's adapter. A real adapter plays nothing.
  virtual bool PlayReplayInto(ReplayLog& /*log*/) { return false; }
};

std::unique_ptr<DialogLink> MakeDialogLink(TaskRunner& ui);

}  // namespace quellmark
