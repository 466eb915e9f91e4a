#include "ui/loop_dialog.h"

namespace quellmark {

LoopDialog::LoopDialog(EventLoop& loop, ProgressView& view)
    : loop_(loop), view_(view), display_(view), target_(loop, display_) {
  // As the dialog template creates them: Close visible and enabled, the rest hidden, disabled.
  buttons_[ButtonId::kClose] = {true, true};
  buttons_[ButtonId::kUpdate] = {false, false};
  buttons_[ButtonId::kScanDevices] = {false, false};
}

LoopDialog::~LoopDialog() { KillTimer1(); }

void LoopDialog::EnableButton(ButtonId button, bool enable) { buttons_[button].enabled = enable; }

void LoopDialog::ShowButton(ButtonId button) { buttons_[button].shown = true; }

void LoopDialog::SetBarColour(std::uint32_t argb) { barColour_ = argb; }

void LoopDialog::SetBarPosition(int percent) { view_.SetBarPosition(percent); }

void LoopDialog::PostProgress(std::string text, std::uint16_t percent) {
  poster_.PostProgress(std::move(text), percent);
}

void LoopDialog::SetTimer1(std::uint32_t milliseconds) {
  KillTimer1();  // one timer 1 at a time, as a window's SetTimer with the same id replaces it
  timer1_ = loop_.CallAfter(EventLoop::Duration(milliseconds), [this] {
    timer1_.reset();
    if (timerHandler_) {
      timerHandler_(1);
    }
  });
}

void LoopDialog::KillTimer1() {
  if (timer1_) {
    loop_.Cancel(*timer1_);
    timer1_.reset();
  }
}

}  // namespace quellmark
