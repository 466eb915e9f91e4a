// How the machine is entered from outside: every report from the adapter, the Update button,
// and the adapter's removal.
#include <optional>

#include "engine/update_engine.h"

namespace quellmark {
namespace {

constexpr std::uint16_t kVersionReplyLength = 9;  // through the version's four bytes

}  // namespace

void UpdateEngine::OnIspReport(const IspReport& report, std::uint16_t count) {
  uiThread_.Check();
  if (IsValidReply(report)) {
    switch (report[4]) {
      case USBUID_ISP_EFM8_CMD_DEVICE_STATUS:
        ispMode = (report[5] & 1) != 0;
        if (ispMode) {
          if (updateState == UpdateState::kIdle) {
            // An adapter left in its boot loader by an update that was cut off: the user must
            // be able to finish it, and no version comparison will ever show the button.
            OfferUpdate();
          } else if (updateState != UpdateState::kEnded) {
            // The microcontroller's step starts over at its erase.
            updateState = UpdateState::kMcuWaitBootLoader;
          }
        } else if (!updateDone) {
          updateState = UpdateState::kIdle;
          Log(LogMessageOf("\r\nThe Pelorix is connected.\r\n"));
          SendVersionRequest();
        }
        break;
      case USBUID_ISP_EFM8_CMD_DEVICE_VERSION:
        // A cut-off answer has no version in it: its zeros must not read as one, or an adapter
        // that needs the update would be told it does not.
        if (count < kVersionReplyLength) {
          break;
        }
        deviceVersion = {report[5], report[6], report[7], report[8]};
        if (CompareVersions(bundle_.fileVersion, *deviceVersion)) {
          OfferUpdate();
        } else if (updateState == UpdateState::kIdle) {
          ReportOutcome({UpdateEnding::kNothingToDo});
        }
        break;
      default:
        break;
    }
  }
  // Every report answers the request or slice in flight, whatever it holds.
  lastReply = report;
  StepUpdate();
  UpdateWaitBounds();
}

void UpdateEngine::OnUpdate() {
  uiThread_.Check();
  if (!deviceReady) {
    return;
  }
  Log(LogMessageOf("Updating...\r\n"));
  chip1Failed_ = false;
  if (ispMode) {
    updateState = UpdateState::kMcuWaitBootLoader;
  } else if (bundle_.planCode == '2') {
    updateState = UpdateState::kChip2Start;
  } else if (bundle_.planCode == '3') {
    updateState = UpdateState::kChip1Prepare;
  } else {
    updateState = UpdateState::kMcuStart;
  }
  StepUpdate();
  ui_.EnableButton(ButtonId::kUpdate, false);
  ui_.EnableButton(ButtonId::kScanDevices, false);
  ui_.EnableButton(ButtonId::kClose, false);
  UpdateWaitBounds();
}

void UpdateEngine::OnAdapterRemoved() {
  uiThread_.Check();
  ispMode = false;
  std::optional<UpdateOutcome> outcome;
  switch (updateState) {
    case UpdateState::kMcuWaitBootLoader:  // the restart into the boot loader: the adapter comes
                                           // back
      break;
    case UpdateState::kIdle:
      outcome = UpdateOutcome{UpdateEnding::kAdapterGone};
      break;
    case UpdateState::kEnded:  // the update's ending has been told already
      updateState = UpdateState::kIdle;
      break;
    default:
      updateState = UpdateState::kIdle;
      Log(LogMessageOf("The firmware update has failed. Error: 0xFFFF.\r\n"));
      ui_.EnableButton(ButtonId::kClose, true);
      outcome = UpdateOutcome{UpdateEnding::kFailed, EndingReason::kAdapterRemoved};
      break;
  }
  ui_.EnableButton(ButtonId::kUpdate, false);
  UpdateWaitBounds();
  if (outcome) {
    ReportOutcome(*outcome);
  }
}

}  // namespace quellmark
