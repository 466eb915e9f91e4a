// How long the engine waits for the adapter. Every wait of an update has a bound: the adapter
// can go silent mid-exchange, stay away after its restart, or keep its erase busy, and a user
// must never be left with no button to press. Reaching a bound tells the user and gives Close
// back, but ends nothing: a late answer carries the update on.
#include "engine/update_engine.h"

namespace quellmark {
namespace {

constexpr std::uint32_t kExchangeBoundMs = 10000;
// From JUMP_ISP: the restart, its enumeration and the 8 s arrival scan fit well inside.
constexpr std::uint32_t kBootLoaderBoundMs = 30000;
// Arrival notices can be lost; after this long the wait looks for the adapter itself.
constexpr std::uint32_t kBootLoaderPollAfterMs = 15000;
constexpr std::uint32_t kBootLoaderPollMs = 2000;
constexpr std::uint32_t kChip1EraseBoundMs = 60000;

const char* const kNotRespondingText = QUELLMARK_N_(
    "\r\nThe Pelorix is not responding.\r\nPlease disconnect and then reconnect the Pelorix, and "
    "run the firmware update again.\r\n");

}  // namespace

void UpdateEngine::UpdateWaitBounds() {
  TraceStateEntered();  // a removal or a reply may have moved the state without a step
  if (!UnderWay(updateState)) {
    KillWaitBounds();
    return;
  }
  // The restart answers nothing to JUMP_ISP; the stage bound covers the wait and the status
  // request of the scan that finds the boot loader.
  if (updateState == UpdateState::kMcuWaitBootLoader) {
    if (exchangeBoundArmed_) {
      ui_.KillWaitTimer(EngineTimer::kExchange);
      exchangeBoundArmed_ = false;
    }
  } else if (sentCount_ != boundSentCount_) {
    boundSentCount_ = sentCount_;
    exchangeBoundArmed_ = true;
    notRespondingShown_ = false;
    ui_.SetWaitTimer(EngineTimer::kExchange, kExchangeBoundMs);
  }

  const bool staged = updateState == UpdateState::kMcuWaitBootLoader ||
                      updateState == UpdateState::kChip1EraseAnswer;
  if (!staged) {
    if (stageBoundState_ != UpdateState::kIdle) {
      ui_.KillWaitTimer(EngineTimer::kStage);
      stageBoundState_ = UpdateState::kIdle;
    }
    bootLoaderPolling_ = false;
    return;
  }
  if (stageBoundState_ != updateState) {
    stageBoundState_ = updateState;
    bootLoaderPolling_ = false;
    notRespondingShown_ = false;
    ui_.SetWaitTimer(EngineTimer::kStage, updateState == UpdateState::kMcuWaitBootLoader
                                              ? kBootLoaderPollAfterMs
                                              : kChip1EraseBoundMs);
  }
}

void UpdateEngine::KillWaitBounds() {
  if (exchangeBoundArmed_) {
    ui_.KillWaitTimer(EngineTimer::kExchange);
    exchangeBoundArmed_ = false;
  }
  if (stageBoundState_ != UpdateState::kIdle) {
    ui_.KillWaitTimer(EngineTimer::kStage);
    stageBoundState_ = UpdateState::kIdle;
  }
  boundSentCount_ = sentCount_;
  bootLoaderPolling_ = false;
}

bool UpdateEngine::PollingForBootLoader() const {
  return bootLoaderPolling_ && updateState == UpdateState::kMcuWaitBootLoader;
}

void UpdateEngine::PollForBootLoader() {
  Scan(false);
  UpdateWaitBounds();
  if (PollingForBootLoader()) {
    ui_.SetScanTimer(kBootLoaderPollMs);
  }
}

void UpdateEngine::OnWaitTimer(EngineTimer id) {
  if (!UnderWay(updateState)) {
    KillWaitBounds();  // a firing already queued when the update ended
    return;
  }
  if (id == EngineTimer::kExchange) {
    exchangeBoundArmed_ = false;
    NotResponding(EndingReason::kNoAnswer);
    return;
  }
  const UpdateState stage = stageBoundState_;
  stageBoundState_ = UpdateState::kIdle;
  if (stage == UpdateState::kMcuWaitBootLoader && !bootLoaderPolling_) {
    // Half the bound has gone without the adapter: its arrival notice may have been lost.
    bootLoaderPolling_ = true;
    stageBoundState_ = stage;
    ui_.SetWaitTimer(EngineTimer::kStage, kBootLoaderBoundMs - kBootLoaderPollAfterMs);
    ui_.KillScanTimer();
    ui_.SetScanTimer(kBootLoaderPollMs);
    return;
  }
  bootLoaderPolling_ = false;
  NotResponding(stage == UpdateState::kChip1EraseAnswer ? EndingReason::kChip1EraseBusy
                                                        : EndingReason::kBootLoaderNotBack);
}

void UpdateEngine::NotResponding(EndingReason why) {
  if (!notRespondingShown_) {
    notRespondingShown_ = true;
    Log(LogMessage::Words(kNotRespondingText));
  }
  ui_.EnableButton(ButtonId::kClose, true);
  if (bootLoaderPolling_) {
    ui_.KillScanTimer();
  }
  // The next request sent starts a fresh bound; so does the next entry into a stage.
  KillWaitBounds();
  ReportOutcome({UpdateEnding::kNotResponding, why});
}

void UpdateEngine::OnDeviceNoticesUnavailable() {
  uiThread_.Check();
  if (noticesUnavailableShown_) {
    return;
  }
  noticesUnavailableShown_ = true;
  Log(LogMessageOf("\r\nDevice notifications could not be registered.\r\n"));
}

}  // namespace quellmark
