#include "ui/windowless_controls.h"

namespace quellmark {

WindowlessControls::WindowlessControls(EventLoop& loop, ProgressView& view)
    : loop_(loop), view_(view), display_(view), poster_(loop, display_) {
  // As the dialog template creates them: Close visible and enabled, the rest hidden, disabled.
  buttons_[ButtonId::kClose] = {true, true};
  buttons_[ButtonId::kUpdate] = {false, false};
  buttons_[ButtonId::kScanDevices] = {false, false};
}

WindowlessControls::~WindowlessControls() {
  for (const EngineTimer id : {EngineTimer::kScan, EngineTimer::kExchange, EngineTimer::kStage}) {
    KillTimer(id);
  }
}

void WindowlessControls::EnableButton(ButtonId button, bool enable) {
  buttons_[button].enabled = enable;
}

void WindowlessControls::ShowButton(ButtonId button) { buttons_[button].shown = true; }

void WindowlessControls::SetBarColour(std::uint32_t argb) { barColour_ = argb; }

void WindowlessControls::SetBarPosition(int percent) { view_.SetBarPosition(percent); }

void WindowlessControls::PostProgress(std::string text, std::uint16_t percent) {
  poster_.PostProgress(std::move(text), percent);
}

void WindowlessControls::SetScanTimer(std::uint32_t milliseconds) {
  SetTimer(EngineTimer::kScan, milliseconds);
}

void WindowlessControls::KillScanTimer() { KillTimer(EngineTimer::kScan); }

void WindowlessControls::SetWaitTimer(EngineTimer id, std::uint32_t milliseconds) {
  SetTimer(id, milliseconds);
}

void WindowlessControls::KillWaitTimer(EngineTimer id) { KillTimer(id); }

void WindowlessControls::SetTimer(EngineTimer id, std::uint32_t milliseconds) {
  KillTimer(id);  // one timer per id, as a window's SetTimer with the same id replaces it
  // Captures no more than fits inside the task itself: a wait timer is armed on every slice, and
  // a larger capture would take the task to the heap each time.
  timers_.at(static_cast<std::size_t>(TimerIdOf(id))) =
      loop_.CallAfter(EventLoop::Duration(milliseconds), [this, id] {
        timers_[static_cast<std::size_t>(TimerIdOf(id))].reset();
        if (timerHandler_) {
          timerHandler_(TimerIdOf(id));
        }
      });
}

void WindowlessControls::KillTimer(EngineTimer id) {
  std::optional<EventLoop::TimerId>& timer = timers_.at(static_cast<std::size_t>(TimerIdOf(id)));
  if (timer) {
    loop_.Cancel(*timer);
    timer.reset();
  }
}

}  // namespace quellmark
