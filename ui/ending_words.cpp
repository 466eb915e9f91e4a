/*
 * Maps the engine's endings and reasons to the fixed words of the history records, through one
 * switch for each. The results are string literals or null, so a caller may hold on to them and
 * must not free them.
 */
#include "ui/ending_words.h"

namespace quellmark {

const char* EndingWord(UpdateEnding ending) {
  switch (ending) {
    case UpdateEnding::kUpdated:
      return "updated";
    case UpdateEnding::kFailed:
      return "failed";
    case UpdateEnding::kNothingToDo:
      return "up-to-date";
    case UpdateEnding::kDeclined:
      return "declined";
    case UpdateEnding::kAdapterGone:
      return "adapter-gone";
    case UpdateEnding::kNotResponding:
      return "not-responding";
  }
  // Reached when `ending` holds a value that no case lists; the record then counts the run as
  // failed.
  return "failed";
}

const char* ReasonWord(EndingReason reason) {
  switch (reason) {
    case EndingReason::kNone:
      // Null, not an empty word: EndingRecord tests for it and then leaves the record's reason
      // untouched.
      return nullptr;
    case EndingReason::kAdapterRemoved:
      return "adapter-removed";
    case EndingReason::kImageUnreadable:
      return "image-unreadable";
    case EndingReason::kMcuEraseError:
      return "mcu-erase-error";
    case EndingReason::kMcuChecksumMismatch:
      return "mcu-checksum-mismatch";
    case EndingReason::kChip1FlashError:
      return "chip1-flash-error";
    case EndingReason::kChip1ChecksumMismatch:
      return "chip1-checksum-mismatch";
    case EndingReason::kNoAnswer:
      return "no-answer";
    case EndingReason::kBootLoaderNotBack:
      return "boot-loader-not-back";
    case EndingReason::kChip1EraseBusy:
      return "chip1-erase-busy";
    case EndingReason::kUnitNotTold:
      return "unit-not-told";
  }
  return "unknown";
}

}  // namespace quellmark
