#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/event_loop.h"
#include "base/message_log.h"
#include "bundle/bundle_loader.h"
#include "engine/update_engine.h"
#include "hid/hid_link.h"
#include "ui/history_recorder.h"
#include "ui/windowless_controls.h"

namespace quellmark {

// How a run without a window ends. A window stays open until its user closes it; a program
// that runs in a terminal or a script has to decide when there is nothing left to do.
enum class SessionOutcome {
  kUpdated,       // the update succeeded, chip 1 included
  kNothingToDo,   // the adapter does not need this firmware
  kUpdateFailed,  // an update started and did not end in success
  kNoAdapter,     // no usable adapter after the scan
  kBundleError,   // the firmware this program carries is unusable
  kDeclined,      // an update was offered and not applied
  kNoAnswer,      // the adapter went silent
  kInterrupted,   // the user (or the system) stopped the run: see Interrupt()
};

// The dialog's life for loop-based front ends: the engine's start-up, its events, and the
// decision that the run is over, taken from the engine's outcome (and, before there is an
// update to end, from a scan that found no usable adapter). Thread: the loop's thread. Everything
// passed in outlives the session.
class UpdateSession final : public HidLinkEvents {
 public:
  struct Options {
    // Asked when an update is offered; the answer comes back through the callback, on the
    // loop's thread. Empty: never update unless pressUpdate.
    std::function<void(std::function<void(bool)>)> askToUpdate;
    bool pressUpdate = false;  // press Update as soon as it is offered
    // An adapter that answers nothing for this long ends the run; detection itself can take
    // 2 s + 8 s after a restart, so this must be well above that.
    std::chrono::milliseconds giveUpAfter{30000};
    // Told true when Update is pressed, before the update's first request goes out, and false
    // when the run ends after that, whatever its ending: the span in which the computer must not
    // sleep or shut down. On the loop's thread.
    std::function<void(bool)> updateUnderWay;
    // The unit the session's support-trail lines name ("1-2: state 9 -> 10"); empty: none, as
    // for the one adapter of a plain run.
    std::string traceName;
    // Where the session's ending is recorded, with traceName as the unit's name and this
    // serial; none: not recorded. A run that never reached an adapter records nothing.
    HistoryRecorder* history = nullptr;
    std::string unitSerial;
  };

  UpdateSession(EventLoop& loop, HidLink& link, MessageLog& log, WindowlessControls& controls,
                ResultFile& resultFile, BundleLoaderSeams loaderSeams, Options options);
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;
  ~UpdateSession() override;

  // The dialog's initialisation (UpdateEngine::StartUp) and the watchdog.
  void Start();
  // Runs the loop until the session decides the run is over.
  SessionOutcome Run();
  // For a front end that runs several sessions on one loop (each ending quits the loop): the
  // loop ran out of work before this session ended, and nothing more will happen to it.
  void LoopRanDry();
  // Ends the run as kInterrupted. Before an update has begun, at once. During one, after the
  // answer to the request in flight (or a short wait for it), without handing that answer or
  // anything after it to the engine: no new request goes out and nothing more is logged.
  // engine().updateState then tells where the adapter was left.
  void Interrupt();

  std::optional<SessionOutcome> outcome() const { return outcome_; }
  // Why the engine ended the update, where it told a reason (a failed or unanswered update).
  EndingReason reason() const { return told_ ? told_->why : EndingReason::kNone; }
  UpdateEngine& engine() { return engine_; }
  const BundleInfo& bundle() const { return bundle_; }

  // HidLinkEvents: the engine's, then the session's look at where the run stands.
  void OnIspReport(const IspReport& report, std::uint16_t count) override;
  void OnHidArrival() override;
  void OnAdapterRemoved() override;
  void OnSendError(std::uint32_t code) override;

 private:
  void OnTimer(int timerId);
  void OnOutcome(const UpdateOutcome& outcome);
  void TakeUpOffer();
  void PressUpdate();
  void TellUnderWay(bool underWay);
  void Finish(SessionOutcome outcome);
  void RecordEnding(SessionOutcome outcome);
  void ArmWatchdog();
  void PauseWatchdog();
  // During an interrupted update: true when the event must not reach the engine.
  bool StopInsteadOfStepping();

  EventLoop& loop_;
  WindowlessControls& controls_;
  BundleInfo bundle_;
  BundleLoaderSeams loaderSeams_;
  Options options_;
  UpdateEngine engine_;
  std::optional<SessionOutcome> outcome_;
  std::optional<UpdateOutcome> told_;  // the engine's ending, once it told one
  bool offerHeard_ = false;            // the engine offered an update in the report being handled
  bool offered_ = false;               // and the run has taken the offer up
  bool underWay_ = false;
  std::optional<EventLoop::TimerId> watchdog_;
  bool stopping_ = false;
  std::optional<EventLoop::TimerId> stopGrace_;
};

}  // namespace quellmark
