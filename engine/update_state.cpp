/*
 * Maps an update state to the adapter part and image it concerns, a pure lookup by which RunState
 * picks the handler to run.
 */
#include "engine/update_state.h"

namespace quellmark {

UpdatePhase PhaseOf(UpdateState state) {
  using enum UpdateState;
  // A state filed under another chip's part would reach a handler whose default returns false, and
  // the update would stall there.
  switch (state) {
    case kChip2Start:
    case kChip2File1Start:
    case kChip2File2Start:
      return {UpdatePart::kChip2, std::nullopt};
    case kChip2File1:
    case kChip2File1End:
      return {UpdatePart::kChip2, 1};
    case kChip2File2:
    case kChip2End:
      return {UpdatePart::kChip2, 2};
    case kMcuStart:
      return {UpdatePart::kMcuRestart, std::nullopt};
    case kMcuWaitBootLoader:
      return {UpdatePart::kMcuBootLoader, std::nullopt};
    case kMcuEraseAnswer:
      return {UpdatePart::kMcuFlash, std::nullopt};
    case kMcuImage:
    case kMcuImageEnd:
    case kMcuChecksumAnswer:
      return {UpdatePart::kMcuFlash, 0};
    case kChip1Prepare:
    case kChip1PrepareAnswer:
    case kChip1EnableAnswer:
    case kChip1EraseAnswer:
      return {UpdatePart::kChip1, std::nullopt};
    case kChip1Image:
    case kChip1ImageEnd:
    case kChip1VerifyAnswer:
      return {UpdatePart::kChip1, 4};
    case kIdle:
    case kEnded:
      break;
  }
  // Values with no case, such as 14, also end here as kNone, so RunState returns false.
  return {};
}

}  // namespace quellmark
