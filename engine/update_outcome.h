#pragma once

#include <cstdint>

namespace quellmark {

// How an update, or the wait for one, ended. The engine tells each ending once, through the
// handler a front end gives it; a window has no use for it (it stays open until its user
// closes it), a program in a terminal or a script ends on it.
enum class UpdateEnding : std::uint8_t {
  kUpdated,        // the microcontroller's checksum matched and chip 1, if flashed, verified
  kFailed,         // an update started and did not succeed; `why` says what went wrong
  kNothingToDo,    // the adapter's version answer said no update is to be offered
  kDeclined,       // an update was offered and the user said no
  kAdapterGone,    // the adapter left while no update was under way
  kNotResponding,  // the adapter stopped answering; `why` says what was being waited for
};

// Why an update failed or what it was waiting for. New reasons are new values: a front end
// that does not know one still has the ending.
enum class EndingReason : std::uint8_t {
  kNone,
  kAdapterRemoved,         // "Error: 0xFFFF"
  kImageUnreadable,        // a slice could not be read from the executable
  kMcuEraseError,          // "ISP Chip 3 ERASE ERROR!"
  kMcuChecksumMismatch,    // the microcontroller's checksum after its image
  kChip1FlashError,        // "ISP Chip 1 FLASH ERROR!" at prepare or enable
  kChip1ChecksumMismatch,  // chip 1 failed verification ("ISP false!")
  kNoAnswer,               // nothing came back for as long as the front end would wait
  kBootLoaderNotBack,      // the adapter did not come back in its boot loader after its restart
  kChip1EraseBusy,         // chip 1 kept answering busy to its erase
  // more than one adapter could be the unit that restarted, and the system names none
  kUnitNotTold,
};

struct UpdateOutcome {
  UpdateEnding ending = UpdateEnding::kFailed;
  EndingReason why = EndingReason::kNone;

  friend bool operator==(const UpdateOutcome&, const UpdateOutcome&) = default;
};

}  // namespace quellmark
