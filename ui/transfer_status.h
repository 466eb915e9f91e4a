#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/update_engine.h"

namespace quellmark {

// Where the update's transfer stands, as the engine holds it.
struct TransferFacts {
  UpdateState updateState = UpdateState::kIdle;
  std::uint32_t total = 0;      // bytes of the image being sent
  std::uint32_t remaining = 0;  // of those, not yet sent
};

TransferFacts FactsOf(const UpdateEngine& engine);

// The words a text progress line shows after the bar: which image is on its way, its bytes done
// of its total, and the time left for it. The engine's progress records carry only a percent
// per image, so this reads the engine's own cursors instead; the records stay as they are.
// The time left is estimated from the pace since that image began, and shown once a second
// of it gives a steady figure. One per update run; not thread-safe.
class TransferStatus {
 public:
  // Empty outside a transfer (version check, erase, waiting for the boot loader).
  std::string Describe(const TransferFacts& facts, std::chrono::milliseconds now);

 private:
  const char* phase_ = nullptr;
  std::chrono::milliseconds phaseStart_{0};
  std::uint32_t doneAtStart_ = 0;
};

}  // namespace quellmark
