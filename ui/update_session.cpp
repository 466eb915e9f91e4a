#include "ui/update_session.h"

namespace quellmark {

int ExitCodeFor(SessionOutcome outcome) {
  switch (outcome) {
    case SessionOutcome::kUpdated:
    case SessionOutcome::kNothingToDo:
      return 0;
    case SessionOutcome::kUpdateFailed:
      return 1;
    case SessionOutcome::kNoAdapter:
      return 3;
    case SessionOutcome::kBundleError:
      return 4;
    case SessionOutcome::kDeclined:
      return 5;
    case SessionOutcome::kNoAnswer:
      return 6;
  }
  return 1;
}

UpdateSession::UpdateSession(EventLoop& loop, HidLink& link, MessageLog& log, LoopDialog& dialog,
                             ResultFile& resultFile, BundleLoaderSeams loaderSeams, Options options)
    : loop_(loop),
      dialog_(dialog),
      loaderSeams_(std::move(loaderSeams)),
      options_(std::move(options)),
      engine_(bundle_, link, log, dialog, resultFile) {
  dialog_.SetTimerHandler([this](int id) { OnTimer(id); });
  engine_.SetOutcomeHandler([this](const UpdateOutcome& outcome) { OnOutcome(outcome); });
}

UpdateSession::~UpdateSession() {
  if (watchdog_) {
    loop_.Cancel(*watchdog_);
  }
  dialog_.SetTimerHandler(nullptr);
  engine_.SetOutcomeHandler(nullptr);
}

void UpdateSession::Start() {
  dialog_.RecordMainWindow();
  engine_.StartUp(loaderSeams_);
  ArmWatchdog();
}

SessionOutcome UpdateSession::Run() {
  while (!outcome_) {
    if (!loop_.Run() && !outcome_) {
      // The loop ran dry: nothing can happen any more.
      if (engine_.updateState != kStateIdle) {
        engine_.GiveUpWaiting();
      } else {
        Finish(SessionOutcome::kNoAdapter);
      }
    }
  }
  return *outcome_;
}

void UpdateSession::Finish(SessionOutcome outcome) {
  if (outcome_) {
    return;
  }
  outcome_ = outcome;
  if (watchdog_) {
    loop_.Cancel(*watchdog_);
    watchdog_.reset();
  }
  dialog_.KillTimer1();
  loop_.Quit();
}

void UpdateSession::ArmWatchdog() {
  if (watchdog_) {
    loop_.Cancel(*watchdog_);
  }
  watchdog_ = loop_.CallAfter(options_.giveUpAfter, [this] {
    watchdog_.reset();
    engine_.GiveUpWaiting();
  });
}

void UpdateSession::OnTimer(int timerId) {
  engine_.OnTimer(timerId);
  // Only a scan can find that there is no adapter; the wait timers end runs through outcomes.
  if (timerId != 1 || outcome_ || engine_.updateState != kStateIdle || engine_.deviceReady) {
    return;
  }
  // Idle and the scan found no usable adapter: the window would wait for a plug-in; a
  // program in a terminal reports it and ends.
  Finish(bundle_.bundleLoaded ? SessionOutcome::kNoAdapter : SessionOutcome::kBundleError);
}

void UpdateSession::OnIspReport(const IspReport& report, std::uint16_t count) {
  ArmWatchdog();
  engine_.OnIspReport(report, count);
  if (outcome_ || engine_.updateState != kStateIdle) {
    return;
  }
  // What a user would see: the Update button, shown and enabled.
  const auto& update = dialog_.button(ButtonId::kUpdate);
  if (update.shown && update.enabled) {
    OfferUpdateIfShown();
  }
}

void UpdateSession::OnOutcome(const UpdateOutcome& outcome) {
  switch (outcome.ending) {
    case UpdateEnding::kUpdated:
      Finish(SessionOutcome::kUpdated);
      return;
    case UpdateEnding::kFailed:
      Finish(SessionOutcome::kUpdateFailed);
      return;
    case UpdateEnding::kNothingToDo:
      Finish(SessionOutcome::kNothingToDo);
      return;
    case UpdateEnding::kDeclined:
      Finish(SessionOutcome::kDeclined);
      return;
    case UpdateEnding::kAdapterGone:
      Finish(SessionOutcome::kNoAdapter);
      return;
    case UpdateEnding::kNotResponding:
      Finish(SessionOutcome::kNoAnswer);
      return;
  }
}

void UpdateSession::OfferUpdateIfShown() {
  if (offered_) {
    return;
  }
  offered_ = true;
  if (options_.pressUpdate) {
    // A separate task, as a button press is a separate message after the reply's handling.
    loop_.Post([this] { PressUpdate(); });
  } else if (options_.askToUpdate) {
    options_.askToUpdate([this](bool yes) {
      if (yes) {
        PressUpdate();
      } else {
        engine_.OnUpdateDeclined();
      }
    });
  } else {
    engine_.OnUpdateDeclined();
  }
}

void UpdateSession::PressUpdate() {
  const auto& update = dialog_.button(ButtonId::kUpdate);
  if (outcome_ || !update.enabled) {
    return;
  }
  ArmWatchdog();
  engine_.OnUpdate();
}

void UpdateSession::OnHidArrival() {
  ArmWatchdog();
  engine_.OnHidArrival();
}

void UpdateSession::OnAdapterRemoved() { engine_.OnAdapterRemoved(); }

}  // namespace quellmark
