#include "ui/update_session.h"

#include "base/trace.h"

namespace quellmark {

UpdateSession::UpdateSession(EventLoop& loop, HidLink& link, MessageLog& log,
                             WindowlessControls& controls, ResultFile& resultFile,
                             BundleLoaderSeams loaderSeams, Options options)
    : loop_(loop),
      controls_(controls),
      loaderSeams_(std::move(loaderSeams)),
      options_(std::move(options)),
      engine_(bundle_, link, log, controls, resultFile) {
  controls_.SetTimerHandler([this](int id) { OnTimer(id); });
  engine_.SetOutcomeHandler([this](const UpdateOutcome& outcome) { OnOutcome(outcome); });
  engine_.SetOfferHandler([this] { offerHeard_ = true; });
}

UpdateSession::~UpdateSession() {
  PauseWatchdog();
  if (stopGrace_) {
    loop_.Cancel(*stopGrace_);
  }
  controls_.SetTimerHandler(nullptr);
  engine_.SetOutcomeHandler(nullptr);
  engine_.SetOfferHandler(nullptr);
}

void UpdateSession::Start() {
  const TraceUnitScope named(options_.traceName);
  controls_.AcceptProgress();
  engine_.StartUp(loaderSeams_);
  ArmWatchdog();
}

SessionOutcome UpdateSession::Run() {
  while (!outcome_) {
    if (!loop_.Run()) {
      LoopRanDry();
    }
  }
  return *outcome_;
}

void UpdateSession::LoopRanDry() {
  const TraceUnitScope named(options_.traceName);
  if (outcome_) {
    return;
  }
  // Nothing can happen any more.
  if (engine_.View().updateState != UpdateState::kIdle) {
    engine_.GiveUpWaiting();
  } else {
    Finish(SessionOutcome::kNoAdapter);
  }
}

void UpdateSession::Finish(SessionOutcome outcome) {
  if (outcome_) {
    return;
  }
  outcome_ = outcome;
  RecordEnding(outcome);
  TellUnderWay(false);
  PauseWatchdog();
  if (stopGrace_) {
    loop_.Cancel(*stopGrace_);
    stopGrace_.reset();
  }
  controls_.KillScanTimer();
  loop_.Quit();
}

void UpdateSession::RecordEnding(SessionOutcome outcome) {
  // A run that never reached an adapter updated nothing.
  const bool reached = told_ || (outcome == SessionOutcome::kInterrupted &&
                                 (underWay_ || engine_.View().deviceVersion));
  if (options_.history == nullptr || !reached) {
    return;
  }
  HistoryRecord record = EndingRecord(told_, engine_.View(), bundle_);
  record.unit = options_.traceName;
  record.serial = options_.unitSerial;
  options_.history->Append(std::move(record));
}

void UpdateSession::ArmWatchdog() {
  PauseWatchdog();
  const EventLoop::Duration due = loop_.Now() + options_.giveUpAfter;
  watchdog_ = loop_.CallAfter(options_.giveUpAfter, [this, due] {
    const TraceUnitScope named(options_.traceName);
    watchdog_.reset();
    // Fired well after its time: the program itself was not running (stopped with Ctrl-Z,
    // the machine asleep), and the adapter cannot be blamed for what nobody listened to.
    if (loop_.Now() - due > std::chrono::seconds(2)) {
      ArmWatchdog();
      return;
    }
    engine_.GiveUpWaiting();
  });
}

void UpdateSession::PauseWatchdog() {
  if (watchdog_) {
    loop_.Cancel(*watchdog_);
    watchdog_.reset();
  }
}

void UpdateSession::Interrupt() {
  const TraceUnitScope named(options_.traceName);
  if (outcome_) {
    return;
  }
  if (!UnderWay(engine_.View().updateState)) {
    Finish(SessionOutcome::kInterrupted);
    return;
  }
  if (stopping_) {
    return;
  }
  stopping_ = true;
  // The answer to the request in flight comes within milliseconds; an adapter restarting into
  // its boot loader has no request in flight, and one that went silent will not answer.
  stopGrace_ = loop_.CallAfter(std::chrono::seconds(2), [this] {
    const TraceUnitScope namedLater(options_.traceName);
    stopGrace_.reset();
    Finish(SessionOutcome::kInterrupted);
  });
}

bool UpdateSession::StopInsteadOfStepping() {
  if (stopping_) {
    Finish(SessionOutcome::kInterrupted);
  }
  return stopping_;
}

void UpdateSession::OnTimer(int timerId) {
  const TraceUnitScope named(options_.traceName);
  if (StopInsteadOfStepping()) {
    return;
  }
  engine_.OnTimer(timerId);
  // Only a scan can find that there is no adapter; the wait timers end runs through outcomes.
  if (timerId != TimerIdOf(EngineTimer::kScan) || outcome_ ||
      engine_.View().updateState != UpdateState::kIdle || engine_.View().deviceReady) {
    return;
  }
  // Idle and the scan found no usable adapter: the window would wait for a plug-in; a
  // program in a terminal reports it and ends.
  Finish(bundle_.bundleLoaded ? SessionOutcome::kNoAdapter : SessionOutcome::kBundleError);
}

void UpdateSession::OnIspReport(const IspReport& report, std::uint16_t count) {
  const TraceUnitScope named(options_.traceName);
  if (StopInsteadOfStepping()) {
    return;
  }
  ArmWatchdog();
  offerHeard_ = false;
  engine_.OnIspReport(report, count);
  // Taken up once the report has been handled in full, as a user would see the button then.
  if (outcome_ || engine_.View().updateState != UpdateState::kIdle) {
    return;
  }
  if (offerHeard_) {
    TakeUpOffer();
  }
}

// Told even while stopping: the request that failed went out before the stop.
void UpdateSession::OnSendError(std::uint32_t code) {
  const TraceUnitScope named(options_.traceName);
  engine_.OnSendError(code);
}

void UpdateSession::OnOutcome(const UpdateOutcome& outcome) {
  if (!outcome_) {
    told_ = outcome;
  }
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

void UpdateSession::TakeUpOffer() {
  if (offered_) {
    return;
  }
  offered_ = true;
  if (options_.pressUpdate) {
    // A separate task, as a button press is a separate message after the reply's handling.
    loop_.Post([this] { PressUpdate(); });
  } else if (options_.askToUpdate) {
    // The adapter is not being asked anything while the user is.
    PauseWatchdog();
    options_.askToUpdate([this](bool yes) {
      if (outcome_) {
        return;  // interrupted while the question was open
      }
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
  const TraceUnitScope named(options_.traceName);
  const auto& update = controls_.button(ButtonId::kUpdate);
  if (outcome_ || !update.enabled) {
    return;
  }
  // The engine starts nothing for an adapter it has not found ready.
  if (engine_.View().deviceReady) {
    TellUnderWay(true);
  }
  // Counted from here: telling the system can take a moment, which is not the adapter's.
  ArmWatchdog();
  engine_.OnUpdate();
}

void UpdateSession::TellUnderWay(bool underWay) {
  if (underWay_ == underWay) {
    return;
  }
  underWay_ = underWay;
  if (options_.updateUnderWay) {
    options_.updateUnderWay(underWay);
  }
}

void UpdateSession::OnHidArrival() {
  const TraceUnitScope named(options_.traceName);
  if (StopInsteadOfStepping()) {
    return;
  }
  ArmWatchdog();
  engine_.OnHidArrival();
}

void UpdateSession::OnAdapterRemoved() {
  const TraceUnitScope named(options_.traceName);
  if (StopInsteadOfStepping()) {
    return;
  }
  engine_.OnAdapterRemoved();
}

}  // namespace quellmark
