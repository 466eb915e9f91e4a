// The engine's life around the update: construction, the start-up every front end runs, and the
// one path by which every ending reaches the front end.
#include "engine/update_engine.h"

#include "engine/opening_advice.h"

namespace quellmark {
namespace {

// Long enough for the window to be up and painted before the first discovery walk.

}  // namespace

UpdateEngine::UpdateEngine(BundleInfo& bundle, HidLink& link, MessageLog& log, EngineUi& ui,
                           ResultFile& resultFile)
    : bundle_(bundle), link_(link), log_(log), ui_(ui), resultFile_(resultFile) {}

void UpdateEngine::StartUp(const BundleLoaderSeams& seams) {
  uiThread_.Check();
  link_.StartLinkThreads();
  LoadBundleIntoLog(bundle_, seams, log_);
  log_.AppendMessage(LogMessage::Words(kKeepConnectedAdvice), kLogBlack);
  log_.AppendMessage(LogMessage::Words(kDisconnectDevicesAdvice), kLogBlack);
  ui_.SetScanTimer(kFirstScanMs);
}

bool LoadBundleIntoLog(BundleInfo& bundle, const BundleLoaderSeams& seams, MessageLog& log) {
  const BundleLoadError error = TryLoadBundle(bundle, seams);
  if (error != BundleLoadError::kNone) {
    // BundleLoadErrorLine's words, and its line end.
    log.AppendMessage(LogMessageOf("ISP error %d!\r\n", static_cast<int>(error)), kLogBlack);
  }
  return error == BundleLoadError::kNone;
}

void UpdateEngine::OnUpdateDeclined() {
  uiThread_.Check();
  ReportOutcome({UpdateEnding::kDeclined});
}

void UpdateEngine::GiveUpWaiting() {
  uiThread_.Check();
  NotResponding(EndingReason::kNoAnswer);
}

void UpdateEngine::EndUpdateFailed(EndingReason why) {
  updateState = UpdateState::kEnded;
  ReportOutcome({UpdateEnding::kFailed, why});
}

void UpdateEngine::ReportOutcome(UpdateOutcome outcome) {
  if (outcomeHandler_) {
    outcomeHandler_(outcome);
  }
}

void UpdateEngine::OfferUpdate() {
  ui_.ShowButton(ButtonId::kUpdate);
  ui_.EnableButton(ButtonId::kUpdate, true);
  if (offerHandler_) {
    offerHandler_();
  }
}

}  // namespace quellmark
