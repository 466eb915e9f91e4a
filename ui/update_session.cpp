#include "ui/update_session.h"

#include "ui/opening_advice.h"

namespace quellmark {
namespace {

constexpr std::uint32_t kFirstScanMs = 2000;
constexpr std::uint8_t kEnded = 17;
constexpr std::uint8_t kWaitingForBootLoader = 9;
constexpr std::uint8_t kChip1Verifying = 24;

}  // namespace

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
      link_(link),
      log_(log),
      dialog_(dialog),
      loaderSeams_(std::move(loaderSeams)),
      options_(std::move(options)),
      engine_(bundle_, link, log, dialog, resultFile) {
  loaderSeams_.log = &log_;
  dialog_.SetTimerHandler([this](int id) { OnTimer(id); });
}

UpdateSession::~UpdateSession() {
  if (watchdog_) {
    loop_.Cancel(*watchdog_);
  }
  dialog_.SetTimerHandler(nullptr);
}

void UpdateSession::Start() {
  dialog_.RecordMainWindow();
  link_.StartLinkThreads();
  LoadBundle(bundle_, loaderSeams_);
  log_.AppendLog(kKeepConnectedAdvice, kLogBlack);
  log_.AppendLog(kDisconnectDevicesAdvice, kLogBlack);
  dialog_.SetTimer1(kFirstScanMs);
  ArmWatchdog();
}

SessionOutcome UpdateSession::Run() {
  while (!outcome_) {
    if (!loop_.Run() && !outcome_) {
      // The loop ran dry: nothing can happen any more.
      Finish(engine_.updateState != 0 ? SessionOutcome::kNoAnswer : SessionOutcome::kNoAdapter);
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
    Finish(SessionOutcome::kNoAnswer);
  });
}

void UpdateSession::OnTimer(int timerId) {
  engine_.OnTimer(timerId);
  if (outcome_ || engine_.updateState != 0 || engine_.deviceReady) {
    return;
  }
  // Idle and the scan found no usable adapter: the window would wait for a plug-in; a
  // program in a terminal reports it and ends.
  Finish(bundle_.bundleLoaded ? SessionOutcome::kNoAdapter : SessionOutcome::kBundleError);
}

void UpdateSession::OnIspReport(const IspReport& report, std::uint16_t count) {
  ArmWatchdog();
  if (engine_.updateState == kChip1Verifying && ReplyChecksum(report) != bundle_.image4Sum) {
    chip1Mismatch_ = true;
  }
  engine_.OnIspReport(report, count);
  if (outcome_) {
    return;
  }
  if (engine_.updateState == kEnded) {
    Finish(engine_.updateDone && !chip1Mismatch_ ? SessionOutcome::kUpdated
                                                 : SessionOutcome::kUpdateFailed);
    return;
  }
  if (engine_.updateState != 0) {
    return;
  }
  const auto& update = dialog_.button(ButtonId::kUpdate);
  if (update.shown && update.enabled) {
    OfferUpdateIfShown();
  } else if (IsValidReply(report) && report[1] == USBUID_ISP_EFM8_CMD_DEVICE_VERSION) {
    Finish(SessionOutcome::kNothingToDo);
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
        Finish(SessionOutcome::kDeclined);
      }
    });
  } else {
    Finish(SessionOutcome::kDeclined);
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

void UpdateSession::OnAdapterRemoved() {
  const std::uint8_t before = engine_.updateState;
  engine_.OnAdapterRemoved();
  if (outcome_) {
    return;
  }
  if (before != 0 && before != kWaitingForBootLoader && before != kEnded) {
    Finish(SessionOutcome::kUpdateFailed);
  } else if (before == 0 || before == kEnded) {
    Finish(engine_.updateDone ? SessionOutcome::kUpdated : SessionOutcome::kNoAdapter);
  }
}

}  // namespace quellmark
