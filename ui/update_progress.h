#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "bundle/bundle_loader.h"
#include "ui/transfer_status.h"

namespace quellmark {

// Where a whole update stands: the image on its way and a percent of every byte the update
// sends. The engine's own bar starts again at 0 with each image, which a script or a row among
// several units reads as the update starting over; this figure never goes back.
struct OverallProgress {
  std::optional<std::size_t> image;  // 0 to 4; empty between transfers
  int percent = 0;
};

// The images an update sends, in their order: chip 2's two files (plan '2') or chip 1's image
// (plan '3') first, the microcontroller's last; an adapter found in its boot loader gets the
// microcontroller's image alone.
std::vector<std::size_t> ImagesSent(char planCode, bool fromBootLoader);

// One per unit's update. Thread: the loop's.
class UpdateProgress {
 public:
  UpdateProgress(const std::array<std::uint32_t, 5>& imageLength, char planCode);

  OverallProgress Update(const TransferFacts& facts);
  // The update succeeded: everything is sent.
  OverallProgress Done();

 private:
  std::array<std::uint32_t, 5> length_;
  std::vector<std::size_t> order_;
  std::size_t current_ = 0;  // index into order_ of the image last seen on its way
  bool seenAny_ = false;
  int percent_ = 0;
};

}  // namespace quellmark
