/*
 * Plays the part of a dialog window on top of an EventLoop. Button states and the bar's colour are
 * kept as data, the bar's position goes to the view, and window timers become one-shot loop
 * timers. `timers_` holds the loop's id for each armed timer and is empty otherwise.
 */
#include "ui/loop_dialog.h"

namespace quellmark {

LoopDialog::LoopDialog(EventLoop& loop, ProgressView& view)
    : loop_(loop), view_(view), display_(view), target_(loop, display_) {
  // As the dialog template creates them: Close visible and enabled, the rest hidden, disabled.
  buttons_[ButtonId::kClose] = {true, true};
  buttons_[ButtonId::kUpdate] = {false, false};
  buttons_[ButtonId::kScanDevices] = {false, false};
}

LoopDialog::~LoopDialog() {
  // An armed timer's callback captures `this`, so none may stay in the loop after the dialog is
  // gone.
  for (std::size_t id = 0; id < timers_.size(); ++id) {
    KillTimer(static_cast<int>(id));
  }
}

void LoopDialog::EnableButton(ButtonId button, bool enable) { buttons_[button].enabled = enable; }

void LoopDialog::ShowButton(ButtonId button) { buttons_[button].shown = true; }

void LoopDialog::SetBarColour(std::uint32_t argb) { barColour_ = argb; }

void LoopDialog::SetBarPosition(int percent) { view_.SetBarPosition(percent); }

void LoopDialog::PostProgress(std::string text, std::uint16_t percent) {
  poster_.PostProgress(std::move(text), percent);
}

void LoopDialog::SetTimer1(std::uint32_t milliseconds) { SetTimer(1, milliseconds); }

void LoopDialog::KillTimer1() { KillTimer(1); }

void LoopDialog::SetWaitTimer(WaitTimerId id, std::uint32_t milliseconds) {
  SetTimer(id, milliseconds);
}

void LoopDialog::KillWaitTimer(WaitTimerId id) { KillTimer(id); }

void LoopDialog::SetTimer(int id, std::uint32_t milliseconds) {
  KillTimer(id);  // one timer per id, as a window's SetTimer with the same id replaces it
  timers_.at(static_cast<std::size_t>(id)) =
      loop_.CallAfter(EventLoop::Duration(milliseconds), [this, id] {
        // Cleared before the handler runs, so that the handler can arm the same id again. Clearing
        // afterwards would forget the new timer, and KillTimer() could no longer cancel it.
        timers_[static_cast<std::size_t>(id)].reset();
        if (timerHandler_) {
          timerHandler_(id);
        }
      });
}

void LoopDialog::KillTimer(int id) {
  std::optional<EventLoop::TimerId>& timer = timers_.at(static_cast<std::size_t>(id));
  if (timer) {
    loop_.Cancel(*timer);
    timer.reset();
  }
}

}  // namespace quellmark
