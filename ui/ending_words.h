#pragma once

#include "engine/update_outcome.h"

namespace quellmark {

// The words that machine-read records (the update history) give an update's ending and its
// reason: lower case, hyphenated, never translated, never changed once written, since records
// outlive the program that wrote them.

// "updated", "failed", "up-to-date", "declined", "adapter-gone", "not-responding".
const char* EndingWord(UpdateEnding ending);
// A run stopped by its user or the system before the engine told an ending.
inline constexpr const char* kInterruptedWord = "interrupted";

// "adapter-removed", "image-unreadable", "mcu-erase-error", "mcu-checksum-mismatch",
// "chip1-flash-error", "chip1-checksum-mismatch", "no-answer", "boot-loader-not-back",
// "chip1-erase-busy", "unit-not-told"; nullptr for kNone.
const char* ReasonWord(EndingReason reason);

}  // namespace quellmark
