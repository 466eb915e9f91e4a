#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "base/event_loop.h"
#include "engine/engine_ui.h"
#include "ui/progress.h"

namespace quellmark {

// The engine's user interface where there is no window: the dialog's controls kept as state, for
// the front ends that run on an EventLoop (the console programs and the tests). Button states,
// the bar's colour and position, the engine's timers on the loop, and the progress display with
// its posted records. What a user would see is read from here.
//
// Thread: the loop's thread. `view` and `loop` outlive the dialog.
class WindowlessControls final : public EngineUi {
 public:
  struct Button {
    bool shown = false;
    bool enabled = false;
  };

  WindowlessControls(EventLoop& loop, ProgressView& view);
  WindowlessControls(const WindowlessControls&) = delete;
  WindowlessControls& operator=(const WindowlessControls&) = delete;
  ~WindowlessControls() override;

  // What a timer runs when it fires (the engine's OnTimer with the timer's id).
  void SetTimerHandler(std::function<void(int)> handler) { timerHandler_ = std::move(handler); }
  // From now on posted progress reaches the display; what was posted before was dropped.
  void AcceptProgress() { poster_.SetMainWindow(); }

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

  const Button& button(ButtonId id) const { return buttons_.at(id); }
  std::uint32_t barColour() const { return barColour_; }
  ProgressDisplay& progress() { return display_; }

 private:
  EventLoop& loop_;
  ProgressView& view_;
  ProgressDisplay display_;
  ProgressPoster poster_;
  std::map<ButtonId, Button> buttons_;
  std::uint32_t barColour_ = kBarGold;
  void SetTimer(EngineTimer id, std::uint32_t milliseconds);
  void KillTimer(EngineTimer id);

  // By id: the scan timer and the two wait timers. A wait timer is re-armed on every slice, so the
  // slots are fixed rather than allocated.
  std::array<std::optional<EventLoop::TimerId>, std::size_t{TimerIdOf(EngineTimer::kStage)} + 1>
      timers_{};
  std::function<void(int)> timerHandler_;
};

}  // namespace quellmark
