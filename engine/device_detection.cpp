// Finding the adapter, telling the user what was found, and asking the adapter for its status.
#include <string>

#include "base/text_format.h"
#include "engine/model_names.h"
#include "engine/update_engine.h"

namespace quellmark {
namespace {

// Long enough for an adapter restarting into its boot loader to finish enumerating; a burst of
// arrivals ends in one scan.
constexpr std::uint32_t kArrivalScanDelayMs = 8000;

constexpr const char* kUnitNotToldText = QUELLMARK_N_(
    "\r\nThe update has stopped: another Pelorix is connected, and this system cannot tell "
    "which one restarted.\r\nNothing more was written to either. Please connect only the "
    "Pelorix being updated and run the firmware update again.\r\n");

LogMessage AdaptersAttachedText(const HidLinkState& link) {
  const LogMessage which = link.unitIdentity.Known()
                               ? LogMessageOf("the one at %s", UnitName(link.unitIdentity).c_str())
                               : LogMessageOf("the first found");
  return LogMessageOf("\r\n%d Pelorix adapters are connected. Only one is updated: %s.\r\n",
                      link.adaptersMatching, which.English().c_str())
      .WithPhrase(2, which);
}

}  // namespace

void UpdateEngine::OnHidArrival() {
  uiThread_.Check();
  ui_.KillScanTimer();
  ui_.SetScanTimer(kArrivalScanDelayMs);
}

void UpdateEngine::OnTimer(int timerId) {
  uiThread_.Check();
  if (timerId == TimerIdOf(EngineTimer::kExchange) || timerId == TimerIdOf(EngineTimer::kStage)) {
    OnWaitTimer(static_cast<EngineTimer>(timerId));
    return;
  }
  if (timerId != TimerIdOf(EngineTimer::kScan)) {
    return;
  }
  ui_.KillScanTimer();
  if (PollingForBootLoader()) {
    PollForBootLoader();
  } else {
    ScanDevices();
  }
}

void UpdateEngine::ScanDevices() {
  uiThread_.Check();
  Scan(true);
  UpdateWaitBounds();
}

void UpdateEngine::Scan(bool logAbsence) {
  // An open adapter in the middle of an exchange is left alone. Any HID arrival (a mouse
  // plugged in during a transfer) brings a scan; a status request now would interleave with
  // the answer the machine waits for, and the status reply would reset the update to idle
  // without a word, or restart the microcontroller at its erase while a slice answer is on its
  // way.
  if (link_.State().deviceFound && UnderWay(updateState) &&
      updateState != UpdateState::kMcuWaitBootLoader) {
    return;
  }
  // An update belongs to the unit the last discovery selected (discovery runs only here, so
  // none ran between the Update press and this scan): until it is over, no other adapter may
  // be taken for it, above all not after its restart into the boot loader.
  const bool updating = UnderWay(updateState);
  if (updating) {
    link_.HoldUnit();
  } else {
    link_.ReleaseUnit();
  }
  const bool opened =
      link_.OpenHidDevice(bundle_.bundleVendorId, bundle_.bundleProductId, kAdapterVersionNumber);
  if (updating && link_.State().unitAmbiguous) {
    Log(LogMessage::Words(kUnitNotToldText));
    ui_.EnableButton(ButtonId::kClose, true);
    EndUpdateFailed(EndingReason::kUnitNotTold);
    return;
  }
  if (!opened && logAbsence) {
    Log(
        LogMessageOf("\r\nThe Pelorix is disconnected.\r\n"
                     "Please connect the Pelorix and then run the firmware update.\r\n"));
  }
  if (opened != 0 && logAbsence && !updating && link_.State().adaptersMatching > 1 &&
      !link_.State().unitPinned) {
    Log(AdaptersAttachedText(link_.State()));
  }
  deviceReady = false;
  ui_.EnableButton(ButtonId::kUpdate, false);

  // An adapter opened by an earlier scan and not removed since is still usable, even when this
  // scan's discovery found nothing.
  const HidLinkState& link = link_.State();
  if (!link.deviceFound) {
    ui_.SetBarPosition(0);
    if (link.vendorSeen && logAbsence) {
      // Each model name runs on into whatever the log shows next.
      Log(LogMessageOf("PID error!\r\n"));
      Log(LogMessageOf("File PID: 0X%X : \r\n", unsigned{bundle_.bundleProductId}) +
          LogMessage::Verbatim(ModelNameForProductId(bundle_.bundleProductId)));
      Log(LogMessageOf("Device PID: 0X%X : \r\n", unsigned{link.otherProductId}) +
          LogMessage::Verbatim(ModelNameForProductId(link.otherProductId)));
    }
    return;
  }
  if (!link.threadsStarted || !link.readOpen || !link.writeOpen) {
    Log(LogMessageOf("device Error!\r\n"));
    return;
  }
  if (!bundle_.bundleLoaded) {
    Log(LogMessageOf("file Error!\r\n"));
    return;
  }

  // The reader must be reading before the request goes out, or the reply could be missed.
  link_.WakeReader();
  SendStatusRequest();
  deviceReady = true;

  // Only the wait for the boot loader is stepped here. Stepping a transfer state would send a
  // slice no answer asked for, leaving one request more in flight than answered; the
  // checksum would then be compared against a slice's answer and a good update reported as
  // failed.
  if (updateState == UpdateState::kMcuWaitBootLoader) {
    StepUpdate();
  }
}

}  // namespace quellmark
