#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quellmark {

// Values of `updateState`. The numbers are those the adapter's support staff and logs know, and
// the support trail prints them as numbers; 14 to 16 are no state.
enum class UpdateState : std::uint8_t {
  kIdle = 0,
  kChip2Start = 1,
  kChip2File1Start = 2,  // answer to CHIP2_START
  kChip2File1 = 3,       // answer to a slice of image 1
  kChip2File1End = 4,
  kChip2File2Start = 5,
  kChip2File2 = 6,  // answer to a slice of image 2
  kChip2End = 7,
  kMcuStart = 8,           // JUMP_ISP or IMAGE_INFO
  kMcuWaitBootLoader = 9,  // waits for a status reply with the ISP bit
  kMcuEraseAnswer = 10,
  kMcuChecksumAnswer = 11,
  kMcuImage = 12,  // answer to a slice of image 0
  kMcuImageEnd = 13,
  kEnded = 17,
  kChip1Prepare = 18,
  kChip1PrepareAnswer = 19,
  kChip1EnableAnswer = 20,
  kChip1EraseAnswer = 21,  // polled while the chip reports busy
  kChip1Image = 22,        // answer to a slice of image 4
  kChip1ImageEnd = 23,
  kChip1VerifyAnswer = 24,
};

// The part of the adapter an update is working on, and for the microcontroller how far: what a
// user who stops the update in that state is left with.
enum class UpdatePart : std::uint8_t {
  kNone,           // idle or ended, or a value no state uses
  kChip2,          // its two files
  kMcuRestart,     // JUMP_ISP (or IMAGE_INFO) about to go out; nothing erased
  kMcuBootLoader,  // waiting for the boot loader; nothing erased
  kMcuFlash,       // erased, being written or checked
  kChip1,          // its image, from prepare to verify
};

struct UpdatePhase {
  UpdatePart part = UpdatePart::kNone;
  // The image (0 to 4) whose slices are going out or whose last slice awaits the answer that
  // closes its transfer. Empty in the start states, where the engine's transfer cursors still
  // describe the previous image.
  std::optional<std::size_t> image;

  friend bool operator==(const UpdatePhase&, const UpdatePhase&) = default;
};

UpdatePhase PhaseOf(UpdateState state);

// An update has begun and has not ended: the state is neither idle nor ended.
constexpr bool UnderWay(UpdateState state) {
  return state != UpdateState::kIdle && state != UpdateState::kEnded;
}

}  // namespace quellmark
