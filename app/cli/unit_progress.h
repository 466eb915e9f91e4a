#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/cli/output_writer.h"
#include "app/cli/unit_bars.h"
#include "bundle/bundle_loader.h"
#include "ui/progress.h"
#include "ui/transfer_status.h"
#include "ui/update_progress.h"

namespace quellmark {

// One unit's bar where several units share the screen: a line among the others on a terminal,
// or --json's progress objects. Both show the whole update's percent, which never goes back,
// and JSON names the image on its way.
//
// Thread: the loop's.
class UnitProgress final : public ProgressView {
 public:
  UnitProgress(UnitBars& bars, int row, OutputWriter& writer, std::string name, bool json)
      : bars_(bars), row_(row), writer_(writer), name_(std::move(name)), json_(json) {}

  // Set once the unit's session exists: where its transfer stands, and its bundle, which the
  // session loads as it starts.
  void Follow(std::function<TransferFacts()> facts, const BundleInfo& bundle) {
    facts_ = std::move(facts);
    bundle_ = &bundle;
  }

  // The engine's own position restarts with each image; it only says when to look again.
  void SetBarPosition(int percent) override;

  // The update succeeded: the whole of it was sent.
  void Done();

 private:
  UpdateProgress* Whole();
  void Show(const OverallProgress& now);

  UnitBars& bars_;
  const int row_;
  OutputWriter& writer_;
  const std::string name_;
  const bool json_;
  std::function<TransferFacts()> facts_;
  const BundleInfo* bundle_ = nullptr;
  std::optional<UpdateProgress> whole_;
  OverallProgress last_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastAt_;
};

}  // namespace quellmark
