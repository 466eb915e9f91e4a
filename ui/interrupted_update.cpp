/*
 * Words the notice for a user who stopped an update. PhaseOf() reduces the engine's state to a
 * part of the update, that part selects a sentence on the adapter's condition, and a translated
 * frame adds the program's name and the command to run.
 */
#include "ui/interrupted_update.h"

#include "ui/message_words.h"
#include "ui/translation.h"

namespace quellmark {

std::string DescribeInterruptedUpdate(UpdateState updateState, const std::string& program) {
  return DescribeInterruptedUpdate(updateState, program, program);
}

std::string DescribeInterruptedUpdate(UpdateState updateState, const std::string& program,
                                      const std::string& again) {
  // Holds the English sentence; it is translated once, where the frame is filled in.
  const char* where = nullptr;
  switch (PhaseOf(updateState).part) {
    case UpdatePart::kChip2:
      where = QUELLMARK_N_("The Pelorix is left with the firmware of its chip 2 half-written.");
      break;
    case UpdatePart::kMcuRestart:
      where = QUELLMARK_N_(
          "The Pelorix may be restarting into its boot loader; its firmware is not erased yet.");
      break;
    case UpdatePart::kMcuBootLoader:
      where =
          QUELLMARK_N_("The Pelorix is left in its boot loader; its firmware is not erased yet.");
      break;
    case UpdatePart::kMcuFlash:
      // Erased before a single slice: the adapter cannot run anything but its boot loader now.
      where = QUELLMARK_N_(
          "The Pelorix is left in its boot loader with its firmware erased or half-written; it "
          "will not work until the update is finished.");
      break;
    case UpdatePart::kChip1:
      where = QUELLMARK_N_("The Pelorix is left with the firmware of its chip 1 half-written.");
      break;
    case UpdatePart::kNone:
      // Returns before the frame, since `where` is still null here.
      return {};
  }
  // With `program` "quellmark" and `again` "quellmark --all", the first line starts with
  // "quellmark:" and the last one advises running "quellmark --all" again.
  return TranslatedText(
      "%s: the update was stopped before it ended.\n%s\nKeep it connected and run %s again to "
      "finish the update.\n",
      program.c_str(), Translate(where), again.c_str());
}

}  // namespace quellmark
