// The update state machine: one step per adapter answer, stop-and-wait. Each step sends at most
// one request or slice; where a state goes on "at once" the same step runs the next state's
// action without waiting for an answer.
#include <utility>

#include "base/text_format.h"
#include "base/trace.h"
#include "engine/update_engine.h"

namespace quellmark {
namespace {

constexpr std::uint16_t kTransferDone = 100;

// Images fit in the bundle's 512 KiB window, so every count fits an int for "%6d".
int AsInt(std::uint32_t count) { return static_cast<int>(count); }

}  // namespace

void UpdateEngine::StepUpdate() {
  // Each state the loop passes through is told, not only where it stops: the states run at once
  // are where an update that went wrong is read.
  TraceStateEntered();
  while (RunState()) {
    TraceStateEntered();
  }
  TraceStateEntered();
}

bool UpdateEngine::RunState() {
  switch (PhaseOf(updateState).part) {
    case UpdatePart::kChip2:
      return RunChip2State();
    case UpdatePart::kMcuRestart:
    case UpdatePart::kMcuBootLoader:
    case UpdatePart::kMcuFlash:
      return RunMcuState();
    case UpdatePart::kChip1:
      return RunChip1State();
    case UpdatePart::kNone:  // idle, ended, and the values no state uses
      break;
  }
  return false;
}

// Chip 2: images 1 and 2.
bool UpdateEngine::RunChip2State() {
  switch (updateState) {
    case UpdateState::kChip2Start:
      SendChip2Start();
      updateState = UpdateState::kChip2File1Start;
      return false;
    case UpdateState::kChip2File1Start:
      StartTransfer(1);
      Log(LogMessageOf("Chip 2 File 1/2 : %6d BYTES\r\n", AsInt(xferTotal)));
      ui_.SetBarColour(kBarGold);
      ui_.SetBarPosition(0);
      updateState = UpdateState::kChip2File1;
      return true;
    case UpdateState::kChip2File1:
      if (xferRemaining != 0) {
        PostSliceProgress(false);
        SendSlice(xferOffset, xferRemaining);
        return false;
      }
      updateState = UpdateState::kChip2File1End;
      return true;
    case UpdateState::kChip2File1End:
      ui_.PostProgress(FormatText("%6d", AsInt(xferTotal)), kTransferDone);
      Log(LogMessageOf("File 1/2 End\r\n"));
      updateState = UpdateState::kChip2File2Start;
      return true;
    case UpdateState::kChip2File2Start:
      StartTransfer(2);
      Log(LogMessageOf("File 2/2 : %6d BYTES\r\n", AsInt(xferTotal)));
      ui_.SetBarPosition(0);
      updateState = UpdateState::kChip2File2;
      return true;
    case UpdateState::kChip2File2:
      if (xferRemaining != 0) {
        PostSliceProgress(true);
        SendSlice(xferOffset, xferRemaining);
        return false;
      }
      updateState = UpdateState::kChip2End;
      return true;
    case UpdateState::kChip2End:
      ui_.PostProgress(FormatText(" %6d\r\n", AsInt(xferTotal)), kTransferDone);
      Log(LogMessageOf("File 2/2 End, ISP Chip 2 FINISH"));
      updateState = UpdateState::kMcuStart;
      return true;
    default:
      return false;
  }
}

// The microcontroller: image 0.
bool UpdateEngine::RunMcuState() {
  switch (updateState) {
    case UpdateState::kMcuStart:
      ui_.SetBarColour(kBarGold);
      SendImageInfoOrJump();
      updateState = UpdateState::kMcuWaitBootLoader;
      return false;
    case UpdateState::kMcuWaitBootLoader:
      // The application answers nothing to JUMP_ISP; the boot loader's status reply (ISP bit)
      // brings the machine back here.
      if (!ispMode) {
        return false;
      }
      SendEraseRequest();
      updateState = UpdateState::kMcuEraseAnswer;
      return false;
    case UpdateState::kMcuEraseAnswer:
      if (lastReply[5] != 0) {
        Log(LogMessageOf("ISP Chip 3 ERASE ERROR!\r\n"));
        // Every other ending gives Close back; this one must too.
        ui_.EnableButton(ButtonId::kClose, true);
        EndUpdateFailed(EndingReason::kMcuEraseError);
        return false;
      }
      StartTransfer(0);
      Log(LogMessage::Verbatim("\r\n"));
      ui_.SetBarPosition(0);
      updateState = UpdateState::kMcuImage;
      return true;
    case UpdateState::kMcuImage:
      if (xferRemaining != 0) {
        PostSliceProgress(false);
        SendSlice(xferOffset, xferRemaining);
        return false;
      }
      updateState = UpdateState::kMcuImageEnd;
      return true;
    case UpdateState::kMcuImageEnd:
      ui_.PostProgress(FormatText("%6d", AsInt(xferTotal)), kTransferDone);
      ui_.SetBarColour(kBarGreen);
      SendChecksumRequest();
      updateState = UpdateState::kMcuChecksumAnswer;
      return false;
    case UpdateState::kMcuChecksumAnswer: {
      const std::uint16_t received = ReplyChecksum(lastReply);
      const bool matched = received == bundle_.image0Sum;
      if (matched && !chip1Failed_) {
        FinishSuccessfully();
      } else if (matched) {
        // The microcontroller verified and is told what it holds, but the update as a whole
        // failed: chip 1's sums are the ones the user needs to see, and no version is recorded.
        Log(LogMessageOf("The firmware update has failed. Error: %6x ,%x\r\n",
                         unsigned{chip1Received_}, unsigned{bundle_.image4Sum}));
        SendImageInfoOrJump();
      } else {
        Log(LogMessageOf("The firmware update has failed. Error: %6x ,%x\r\n", unsigned{received},
                         unsigned{bundle_.image0Sum}));
      }
      ui_.EnableButton(ButtonId::kClose, true);
      if (!matched) {
        EndUpdateFailed(EndingReason::kMcuChecksumMismatch);
      } else if (chip1Failed_) {
        EndUpdateFailed(EndingReason::kChip1ChecksumMismatch);
      } else {
        updateState = UpdateState::kEnded;
        ReportOutcome({UpdateEnding::kUpdated});
      }
      return false;
    }
    default:
      return false;
  }
}

// Chip 1: image 4.
bool UpdateEngine::RunChip1State() {
  switch (updateState) {
    case UpdateState::kChip1Prepare:
      ui_.SetBarColour(kBarGold);
      Log(LogMessageOf("WORK_PREPARE..\r\n"));
      SendChip1Prepare();
      updateState = UpdateState::kChip1PrepareAnswer;
      return false;
    case UpdateState::kChip1PrepareAnswer:
    case UpdateState::kChip1EnableAnswer:
      if (lastReply[5] != 0) {
        Log(LogMessageOf("ISP Chip 1 FLASH ERROR!\r\n"));
        SendChip1End();
        ui_.EnableButton(ButtonId::kClose, true);
        EndUpdateFailed(EndingReason::kChip1FlashError);
      } else if (updateState == UpdateState::kChip1PrepareAnswer) {
        SendChip1Enable();
        updateState = UpdateState::kChip1EnableAnswer;
      } else {
        Log(LogMessageOf("Chip 1 Erasing...\r\n"));
        SendChip1Erase();
        updateState = UpdateState::kChip1EraseAnswer;
      }
      return false;
    case UpdateState::kChip1EraseAnswer:
      if (lastReply[5] != 0) {
        // Still erasing: ask again, once per answer, for as long as it takes.
        SendChip1Erase();
        return false;
      }
      StartTransfer(4);
      Log(LogMessage::Verbatim("\r\n"));
      ui_.SetBarPosition(0);
      updateState = UpdateState::kChip1Image;
      return true;
    case UpdateState::kChip1Image:
      if (xferRemaining != 0) {
        PostSliceProgress(false);
        SendPagedSlice(xferOffset, xferRemaining);
        return false;
      }
      updateState = UpdateState::kChip1ImageEnd;
      return true;
    case UpdateState::kChip1ImageEnd:
      ui_.PostProgress(FormatText("%6d", AsInt(xferTotal)), kTransferDone);
      Log(LogMessageOf("Verify..\r\n"));
      SendChip1Verify();
      updateState = UpdateState::kChip1VerifyAnswer;
      return false;
    case UpdateState::kChip1VerifyAnswer: {
      // A chip 1 mismatch is reported, but the microcontroller is still brought up to date.
      const std::uint16_t received = ReplyChecksum(lastReply);
      if (received == bundle_.image4Sum) {
        Log(LogMessageOf("Chip 1 Checksum pass, ISP Success!\r\n"));
      } else {
        Log(LogMessageOf("Chip 1 checksum cul:%6x , %6x\r\n", unsigned{received},
                         unsigned{bundle_.image4Sum}));
        Log(LogMessageOf("ISP false!\r\n"));
        chip1Failed_ = true;
        chip1Received_ = received;
      }
      updateState = UpdateState::kMcuStart;
      SendChip1End();
      return false;
    }
    default:
      return false;
  }
}

void UpdateEngine::StartTransfer(std::size_t image) {
  sliceSeq = 0;
  xferTotal = bundle_.imageLength[image];
  xferRemaining = xferTotal;
  xferOffset = bundle_.imageOffset[image];
  // A chip 1 transfer cut off mid-page must not shift the page cuts of the next one.
  pageRemaining = 0;
}

void UpdateEngine::PostSliceProgress(bool waitUntilFirstPercent) {
  const std::uint32_t done = xferTotal - xferRemaining;
  const auto percent = static_cast<std::uint16_t>(done * 100U / xferTotal);
  std::string text = waitUntilFirstPercent && percent == 0 ? std::string("Wait...")
                                                           : FormatText("%6d", AsInt(done));
  ui_.PostProgress(std::move(text), percent);
}

void UpdateEngine::FinishSuccessfully() {
  const std::array<std::uint8_t, 4>& v = bundle_.fileVersion;
  const std::string versionText =
      FormatText("%c%x%x%x", v[0], unsigned{v[1]}, unsigned{v[2]}, unsigned{v[3]});
  const LogMessage success = LogMessageOf(
      "The firmware update was successful.\r\nDevice Version:%s\r\nPlease disconnect and then "
      "reconnect the Pelorix for the firmware changes to take effect.\r\n",
      versionText.c_str());
  messageText = success.English();
  Log(success);

  // A failed folder creation shows up as a failed append; the update itself has succeeded
  // either way, so the adapter still gets its image information.
  const std::string directory = resultFile_.ResultDirectory();
  resultFile_.CreateDirectoryPath(directory);
  if (!resultFile_.AppendResultFile(directory, kResultFileName, versionText)) {
    Log(LogMessageOf("The firmware version could not be recorded in %s%s.\r\n", directory.c_str(),
                     kResultFileName));
  }
  SendImageInfoOrJump();
  updateDone = true;
}

void UpdateEngine::Log(const LogMessage& message) { log_.AppendMessage(message, kLogBlack); }

void UpdateEngine::TraceStateEntered() {
  if (updateState != tracedState_) {
    Trace("state %u -> %u", static_cast<unsigned>(tracedState_),
          static_cast<unsigned>(updateState));
    tracedState_ = updateState;
  }
}

}  // namespace quellmark
