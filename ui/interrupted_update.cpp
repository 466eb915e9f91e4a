#include "ui/interrupted_update.h"

#include "engine/update_engine.h"

namespace quellmark {

std::string DescribeInterruptedUpdate(int updateState, const std::string& program) {
  std::string where;
  if (updateState >= kStateChip2Start && updateState <= kStateChip2End) {
    where = "The Pelorix is left with the firmware of its chip 2 half-written.";
  } else if (updateState == kStateMcuStart) {
    where = "The Pelorix may be restarting into its boot loader; its firmware is not erased yet.";
  } else if (updateState == kStateMcuWaitBootLoader) {
    where = "The Pelorix is left in its boot loader; its firmware is not erased yet.";
  } else if (updateState >= kStateMcuEraseAnswer && updateState <= kStateMcuImageEnd) {
    // Erased before a single slice: the adapter cannot run anything but its boot loader now.
    where =
        "The Pelorix is left in its boot loader with its firmware erased or half-written; it "
        "will not work until the update is finished.";
  } else if (updateState >= kStateChip1Prepare && updateState <= kStateChip1VerifyAnswer) {
    where = "The Pelorix is left with the firmware of its chip 1 half-written.";
  } else {
    return {};
  }
  return program + ": the update was stopped before it ended.\n" + where +
         "\nKeep it connected and run " + program + " again to finish the update.\n";
}

}  // namespace quellmark
