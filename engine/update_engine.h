#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/message_log.h"
#include "base/thread_affinity.h"
#include "bundle/bundle_loader.h"
#include "engine/engine_ui.h"
#include "engine/update_outcome.h"
#include "engine/update_state.h"
#include "hid/hid_link.h"
#include "protocol/isp_report.h"

namespace quellmark {

// How long after start-up the first look for an adapter comes (the scan timer's first arming): a
// front end that looks by itself looks no sooner, so that it finds what a plain run finds.
inline constexpr std::uint32_t kFirstScanMs = 2000;

// Loads the bundle as every front end's start-up does: a failure becomes the log's one
// "ISP error %d!\r\n" line. True when the bundle is loaded.
bool LoadBundleIntoLog(BundleInfo& bundle, const BundleLoaderSeams& seams, MessageLog& log);

// "Send Error,Error Code is:0x1f\r\n": how the log tells a report the link could not send.
LogMessage SendErrorLine(std::uint32_t code);

// The engine's state as front ends and tests read it. Only the engine writes it: the layers
// above learn what happened from these values and never steer the machine through them.
struct EngineView {
  UpdateState updateState = UpdateState::kIdle;
  bool ispMode = false;
  bool deviceReady = false;
  IspReport lastReply{};  // a copy of the report being (or last) dispatched
  std::uint16_t sliceSeq = 0;
  std::uint32_t xferTotal = 0;
  std::uint32_t xferRemaining = 0;
  std::uint32_t xferOffset = 0;
  std::uint8_t pageRemaining = 0;
  bool updateDone = false;
  // The version of the adapter's application firmware, from the last whole answer to the
  // version request; empty until one came.
  std::optional<std::array<std::uint8_t, 4>> deviceVersion;
};

// The update engine: request builders, the reply dispatcher, the update state machine, image
// streaming, device detection and version comparison. It owns no thread and no window: every
// entry point runs on the UI thread, which serialises replies, button presses, timer scans and
// removals without a lock. Construct it after the bundle has been loaded; the engine keeps
// references to all five collaborators, which must outlive it.
class UpdateEngine final : public HidLinkEvents, private EngineView {
 public:
  UpdateEngine(BundleInfo& bundle, HidLink& link, MessageLog& log, EngineUi& ui,
               ResultFile& resultFile);

  // Where each ending goes; empty drops them. The handler runs on the UI thread from inside the
  // entry point that ended the update, after its log lines and buttons: it may stop the loop,
  // but must not destroy the engine.
  using OutcomeHandler = std::function<void(const UpdateOutcome&)>;
  void SetOutcomeHandler(OutcomeHandler handler) { outcomeHandler_ = std::move(handler); }
  // Told each time an update is offered, once the Update button is shown and enabled: a front
  // end without a window decides there whether to press it. Same thread and rules as above.
  using OfferHandler = std::function<void()>;
  void SetOfferHandler(OfferHandler handler) { offerHandler_ = std::move(handler); }

  // The dialog's initialisation, once the front end can show progress and hear of devices:
  // start the link's threads, load the bundle (LoadBundleIntoLog, into this engine's log), the
  // two advices, and the first scan 2 s later.
  void StartUp(const BundleLoaderSeams& seams);

  // --- entry points --------------------------------------------------------------------------
  void OnIspReport(const IspReport& report, std::uint16_t count) override;
  void OnHidArrival() override;      // kill the scan timer, arm it for 8,000 ms
  void OnAdapterRemoved() override;  // ispMode and updateState rules, Update disabled
  // Logs SendErrorLine(code) where the request went out, or where a failed write was collected;
  // the update goes on, and the wait bounds tell if no answer comes.
  void OnSendError(std::uint32_t code) override;
  void OnUpdate();  // the Update button
  // The scan timer (timer 1 of a window): kill it, then ScanDevices. The wait timers: the
  // adapter is not responding. Any other id: nothing.
  void OnTimer(int timerId);
  void ScanDevices();  // also the Scan Devices button
  // When device notices cannot be had, says so once in the log; the engine does not depend on
  // them, as the wait for the boot loader looks for the adapter by itself after a while.
  void OnDeviceNoticesUnavailable();
  // The front end's own endings, told through the same handler as the engine's: the user said
  // no to an offered update, or the front end will wait no longer for an answer.
  void OnUpdateDeclined();
  void GiveUpWaiting();

  // --- state, readable by front ends and tests ----------------------------------------------
  const EngineView& View() const { return *this; }

 private:
  // The one way round View() for set-ups no sequence of events reaches, and to the builders,
  // streaming calls and version comparison one at a time; defined only by the engine's own
  // tests.
  friend struct EngineTestAccess;

  // Runs the state machine from the state it holds until it waits for an answer, after each
  // reply, the Update button and a scan during an update.
  void StepUpdate();

  // --- request builders: each sends at once, or drops the request while !deviceFound --------
  // The bytes are those of engine/request_builders.h, filled from this engine's bundle and mode.
  void SendImageInfoOrJump();
  void SendStatusRequest();
  void SendVersionRequest();
  void SendEraseRequest();
  void SendChecksumRequest();
  void SendChip1Prepare();
  void SendChip1Enable();
  void SendChip1Erase();
  void SendChip1Verify();
  void SendChip1End();
  void SendChip2Start();

  // --- image streaming: one slice per call, read from the executable ------------------------
  // Call only while `remaining` is not 0. Both advance offset, remaining and sliceSeq once the
  // slice has been handed to the link. A slice whose bytes cannot all be read is never sent:
  // the update ends as failed (kEnded, Close enabled) and the cursors stay where they were.
  void SendSlice(std::uint32_t& offset, std::uint32_t& remaining);
  void SendPagedSlice(std::uint32_t& offset, std::uint32_t& remaining);

  // True when the bundle's version `f` is to be offered to an adapter reporting `d`. Not a pure
  // comparison: it also logs both versions and the verdict, and moves the bar back to 0 when a
  // newer release is offered.
  bool CompareVersions(const std::array<std::uint8_t, 4>& f, const std::array<std::uint8_t, 4>& d);

  // Runs the action of `updateState` once. True when the machine goes on with the state it
  // stored without waiting for an answer.
  bool RunState();
  // RunState for the states of each part; each answers false for a state not its own.
  bool RunChip2State();
  bool RunMcuState();
  bool RunChip1State();
  void StartTransfer(std::size_t image);
  // Posts the progress of the slice about to go out. In chip 2's second file the number is
  // replaced by "Wait..." until the first whole percent.
  void PostSliceProgress(bool waitUntilFirstPercent);
  void FinishSuccessfully();
  void EndUpdateUnreadableImage();
  // Stores state 17 and tells the failure; the caller has already logged it.
  void EndUpdateFailed(EndingReason why);
  void ReportOutcome(UpdateOutcome outcome);
  void OfferUpdate();  // shows and enables Update, then tells the offer handler
  // The bounds on waiting, brought up to date after anything that may have sent a request or
  // moved the state: a fresh exchange bound for each request sent, a stage bound on entering
  // the wait for the boot loader or the chip 1 erase, neither once the update is not under way.
  void UpdateWaitBounds();
  void KillWaitBounds();
  void OnWaitTimer(EngineTimer id);
  // Logs the notice and gives Close back, but leaves the state as it is: a late answer still
  // carries the update on.
  void NotResponding(EndingReason why);
  bool PollingForBootLoader() const;
  void PollForBootLoader();  // a quiet scan on the scan timer, then the next 2 s later
  // A scan; one that polls for the boot loader does not log each time that nothing was found.
  void Scan(bool logAbsence);
  // False when the slice could not be read and the update has ended instead.
  bool SendSliceOfLength(std::uint32_t n, std::uint32_t& offset, std::uint32_t& remaining);
  // Hands a request laid out by engine/request_builders.h to the link, or drops it while no
  // adapter is selected.
  void SendRequest(const IspReport& request);
  void Log(const LogMessage& message);
  // Traces each change of `updateState` since the last call, for the support trail.
  void TraceStateEntered();

  BundleInfo& bundle_;
  HidLink& link_;
  MessageLog& log_;
  EngineUi& ui_;
  ResultFile& resultFile_;
  // Scratch space: where a message of several parts is put together before its single
  // AppendLog. Nothing reads it afterwards.
  std::string messageText;
  OutcomeHandler outcomeHandler_;
  OfferHandler offerHandler_;
  // Chip 1 failed verification earlier in this update; the microcontroller is still brought up
  // to date, but the update as a whole has not succeeded.
  bool chip1Failed_ = false;
  std::uint16_t chip1Received_ = 0;  // the sum chip 1 reported when it failed
  // Requests and slices handed to the link, and how many of them the exchange bound covers.
  std::uint32_t sentCount_ = 0;
  std::uint32_t boundSentCount_ = 0;
  bool exchangeBoundArmed_ = false;
  UpdateState stageBoundState_ = UpdateState::kIdle;  // the state whose stage bound runs, if any
  bool bootLoaderPolling_ = false;   // the scan timer looks for the boot loader every 2 s
  bool notRespondingShown_ = false;  // for the wait under way
  bool noticesUnavailableShown_ = false;
  // Every entry point asserts, in debug builds, that it runs on the UI thread.
  [[no_unique_address]] ThreadAffinity uiThread_;
  UpdateState tracedState_ = UpdateState::kIdle;  // the state the trail last told
};

}  // namespace quellmark
