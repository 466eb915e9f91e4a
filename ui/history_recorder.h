#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <optional>

#include "bundle/bundle_loader.h"
#include "engine/engine_ui.h"
#include "engine/update_engine.h"
#include "engine/update_outcome.h"
#include "ui/update_history.h"

namespace quellmark {

// Appends records to the update history beside a program's result file, through the same
// seam as the result file. The history serves support and fleet tools, never the update: a
// record that cannot be written is one trace line, and the update's ending, exit code and
// result file stay as they are. Thread: the UI thread.
class HistoryRecorder {
 public:
  // `now` gives seconds since 1970-01-01 UTC (tests give a fixed clock). `resultFile` outlives
  // the recorder.
  HistoryRecorder(ResultFile& resultFile, std::string program, std::string programVersion,
                  std::function<long long()> now);

  // Fills in the time and the program, and appends the record's line. False when it was not
  // written (said in the trace).
  bool Append(HistoryRecord record);

 private:
  ResultFile& resultFile_;
  std::string program_;
  std::string programVersion_;
  std::function<long long()> now_;
};

// The record of an update's ending as the engine told it (`told`), or, with none, of an update
// stopped by its user or the system before the engine told one: the versions before and
// after as far as they are known, the ending and reason words, the bundle's hash. The caller
// adds the unit.
HistoryRecord EndingRecord(const std::optional<UpdateOutcome>& told, const EngineView& view,
                           const BundleInfo& bundle);

// "V309" for an adapter's or a bundle's four version bytes (a letter, then three digit values).
std::string FirmwareVersionText(const std::array<std::uint8_t, 4>& version);

// The seconds since 1970-01-01 UTC of the system clock.
long long SystemSecondsNow();

}  // namespace quellmark
