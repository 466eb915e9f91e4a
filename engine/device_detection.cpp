// Finding the adapter, telling the user what was found, and asking the adapter for its status.
#include "base/text_format.h"
#include "engine/model_names.h"
#include "engine/update_engine.h"

namespace quellmark {
namespace {

// Long enough for an adapter restarting into its boot loader to finish enumerating; a burst of
// arrivals ends in one scan.
constexpr std::uint32_t kArrivalScanDelayMs = 8000;
constexpr std::uint16_t kAdapterVersionNumber = 0x0100;

}  // namespace

void UpdateEngine::OnHidArrival() {
  uiThread_.Check();
  ui_.KillTimer1();
  ui_.SetTimer1(kArrivalScanDelayMs);
}

void UpdateEngine::OnTimer(int timerId) {
  uiThread_.Check();
  if (timerId == kTimerExchange || timerId == kTimerStage) {
    OnWaitTimer(static_cast<EngineTimer>(timerId));
    return;
  }
  if (timerId != kTimerScan) {
    return;
  }
  ui_.KillTimer1();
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
  if (!link_.OpenHidDevice(bundle_.bundleVendorId, bundle_.bundleProductId,
                           kAdapterVersionNumber) &&
      logAbsence) {
    Log("\r\nThe Pelorix is disconnected.\r\n"
        "Please connect the Pelorix and then run the firmware update.\r\n");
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
      Log("PID error!\r\n");
      Log(FormatText("File PID: 0X%X : \r\n", unsigned{bundle_.bundleProductId}) +
          ModelNameForProductId(bundle_.bundleProductId));
      Log(FormatText("Device PID: 0X%X : \r\n", unsigned{link.otherProductId}) +
          ModelNameForProductId(link.otherProductId));
    }
    return;
  }
  if (!link.threadsStarted || !link.readOpen || !link.writeOpen) {
    Log("device Error!\r\n");
    return;
  }
  if (!bundle_.bundleLoaded) {
    Log("file Error!\r\n");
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
