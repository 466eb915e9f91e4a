// Quellmark.exe: the dialog over the adapter's HID interface, through SetupAPI and overlapped
// reads and writes, hearing of interfaces coming and going from WM_DEVICECHANGE.
#include <optional>

#include "app/win32/dialog_flight_recorder.h"
#include "app/win32/dialog_link.h"
#include "hid/threaded_hid_link.h"
#include "hid/win32/hid_notifications.h"
#include "hid/win32/win32_hid_backend.h"
#include "quellmark_version.h"
#include "ui/win32/result_file_win32.h"

namespace quellmark {
namespace {

class RealDialogLink final : public DialogLink {
 public:
  explicit RealDialogLink(TaskRunner& ui)
      : link_(backend_, ui),
        flight_(
            MakeDialogFlightRecorder("Quellmark " QUELLMARK_VERSION_TEXT, kPublicResultDirectory)),
        recorded_(flight_->Add(link_)) {}
  // The notifications and the events are cut off first, then the recording is finished while link_
  // still exists: members are destroyed only after this body.
  ~RealDialogLink() override {
    UnregisterHidNotifications();
    recorded_.SetEvents(nullptr);
    flight_->Finish();
  }

  HidLink& Link() override { return recorded_; }
  bool RegisterHidNotifications(HWND dialog) override {
    // The leading :: picks the free function; the bare name would find this method instead.
    notifications_ = ::quellmark::RegisterHidNotifications(dialog);
    return notifications_ != nullptr;
  }
  void UnregisterHidNotifications() override {
    // Clearing the handle lets the dialog's WM_DESTROY and the destructor both call this, with
    // only the first unregistering; after a refused registration it does nothing.
    if (notifications_ != nullptr) {
      ::quellmark::UnregisterHidNotifications(notifications_);
      notifications_ = nullptr;
    }
  }
  BOOL OnDeviceChange(WPARAM eventType, LPARAM data) override {
    // A message that does not decode is answered FALSE without asking link_.
    const auto change = DecodeDeviceChange(eventType, data);
    return change && link_.OnDeviceChange(*change) ? TRUE : FALSE;
  }
  bool HeldByAnotherProgram() override {
    const std::optional<HidOpenFailure>& failure = link_.State().openFailure;
    return failure && failure->refusal == HidOpenRefusal::kHeld;
  }
  std::string ResultDirectory() const override { return kPublicResultDirectory; }

 private:
  // Members are built in this order: link_ takes backend_, and recorded_ is what
  // flight_->Add(link_) returns, so each must stay below what it uses.
  Win32HidBackend backend_;
  ThreadedHidLink link_;
  std::unique_ptr<FlightRecorder> flight_;  // the last update, kept for support
  HidLink& recorded_;
  HDEVNOTIFY notifications_ = nullptr;
};

}  // namespace

std::unique_ptr<DialogLink> MakeDialogLink(TaskRunner& ui) {
  return std::make_unique<RealDialogLink>(ui);
}

}  // namespace quellmark
