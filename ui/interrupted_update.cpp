#include "ui/interrupted_update.h"

namespace quellmark {

std::string DescribeInterruptedUpdate(UpdateState updateState, const std::string& program) {
  return DescribeInterruptedUpdate(updateState, program, program);
}

std::string DescribeInterruptedUpdate(UpdateState updateState, const std::string& program,
                                      const std::string& again) {
  std::string where;
  switch (PhaseOf(updateState).part) {
    case UpdatePart::kChip2:
      where = "The Pelorix is left with the firmware of its chip 2 half-written.";
      break;
    case UpdatePart::kMcuRestart:
      where = "The Pelorix may be restarting into its boot loader; its firmware is not erased yet.";
      break;
    case UpdatePart::kMcuBootLoader:
      where = "The Pelorix is left in its boot loader; its firmware is not erased yet.";
      break;
    case UpdatePart::kMcuFlash:
      // Erased before a single slice: the adapter cannot run anything but its boot loader now.
      where =
          "The Pelorix is left in its boot loader with its firmware erased or half-written; it "
          "will not work until the update is finished.";
      break;
    case UpdatePart::kChip1:
      where = "The Pelorix is left with the firmware of its chip 1 half-written.";
      break;
    case UpdatePart::kNone:
      return {};
  }
  return program + ": the update was stopped before it ended.\n" + where +
         "\nKeep it connected and run " + again + " again to finish the update.\n";
}

}  // namespace quellmark
