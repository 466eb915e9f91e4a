#include "app/cli/unit_progress.h"

#include "app/cli/json_lines.h"

namespace quellmark {
namespace {

// Often enough to follow a transfer, rarely enough for a script's reader to keep up with four.
constexpr auto kJsonProgressEvery = std::chrono::milliseconds(250);

}  // namespace

void UnitProgress::SetBarPosition(int /*percent*/) {
  if (facts_ && Whole() != nullptr) {
    Show(whole_->Update(facts_()));
  }
}

void UnitProgress::Done() {
  if (Whole() != nullptr) {
    Show(whole_->Done());
  }
}

// Made once the bundle is loaded, which tells the images the update sends.
UpdateProgress* UnitProgress::Whole() {
  if (!whole_ && bundle_ != nullptr && bundle_->bundleLoaded) {
    whole_.emplace(bundle_->imageLength, bundle_->planCode);
  }
  return whole_ ? &*whole_ : nullptr;
}

void UnitProgress::Show(const OverallProgress& now) {
  if (!json_) {
    bars_.SetPercent(row_, now.percent);
    return;
  }
  const auto at = std::chrono::steady_clock::now();
  const bool moved = now.percent != last_.percent || now.image != last_.image || !shown_;
  if (!moved || (now.percent != 100 && now.image == last_.image && shown_ &&
                 at - lastAt_ < kJsonProgressEvery)) {
    return;
  }
  last_ = now;
  lastAt_ = at;
  shown_ = true;
  writer_.Out(ProgressJson(name_, now.percent, now.image) + "\n");
}

}  // namespace quellmark
