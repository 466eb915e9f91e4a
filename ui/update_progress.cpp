/*
 * Joins the per-image transfers of an update into one percent, weighted by image length.
 * ImagesSent gives the order of images, and Update finds the current one in it, counts those
 * before it as sent and adds the current one's bytes. Both the position and the percent only move
 * forward.
 */
#include "ui/update_progress.h"

#include <algorithm>

namespace quellmark {

std::vector<std::size_t> ImagesSent(char planCode, bool fromBootLoader) {
  if (fromBootLoader) {
    return {0};
  }
  switch (planCode) {
    case '2':
      return {1, 2, 0};
    case '3':
      return {4, 0};
    default:
      return {0};
  }
}

UpdateProgress::UpdateProgress(const std::array<std::uint32_t, 5>& imageLength, char planCode)
    : length_(imageLength), order_(ImagesSent(planCode, false)) {}

OverallProgress UpdateProgress::Update(const TransferFacts& facts) {
  const std::optional<std::size_t> image = PhaseOf(facts.updateState).image;
  if (image && !seenAny_) {
    seenAny_ = true;
    // An adapter found in its boot loader goes straight to the microcontroller's image.
    if (*image == 0 && order_.front() != 0) {
      // Decided once, at the first image seen. The total then covers image 0 alone, not images
      // that will not be sent.
      order_ = ImagesSent(0, true);
    }
  }
  if (image) {
    const auto at = std::find(order_.begin(), order_.end(), *image);
    if (at != order_.end()) {
      current_ = std::max(current_, static_cast<std::size_t>(at - order_.begin()));
    }
  }
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const std::uint32_t length = length_.at(order_[i]);
    total += length;
    // Between transfers the image last on its way has gone out.
    const bool between = i == current_ && !image && seenAny_;
    // With order {1, 2, 0} and lengths 100, 100 and 200, image 2 half sent gives 150 of 400, or 37
    // percent.
    if (i < current_ || between) {
      done += length;
    } else if (i == current_ && image && *image == order_[i] && facts.remaining <= facts.total) {
      done += std::min<std::uint64_t>(facts.total - facts.remaining, length);
    }
  }
  if (total > 0) {
    percent_ = std::max(percent_, static_cast<int>(done * 100 / total));
  }
  return {image, percent_};
}

OverallProgress UpdateProgress::Done() {
  percent_ = 100;
  return {std::nullopt, percent_};
}

}  // namespace quellmark
