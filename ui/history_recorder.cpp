/*
 * Builds history records and appends them as single lines through the ResultFile seam.
 * EndingRecord() derives a record from the ending, the engine's view and the bundle; the caller
 * may complete it, and Append() then stamps it with the time and the program and writes it.
 */
#include "ui/history_recorder.h"

#include <chrono>
#include <utility>

#include "base/text_format.h"
#include "base/trace.h"
#include "ui/ending_words.h"

namespace quellmark {

HistoryRecorder::HistoryRecorder(ResultFile& resultFile, std::string program,
                                 std::string programVersion, std::function<long long()> now)
    : resultFile_(resultFile),
      program_(std::move(program)),
      programVersion_(std::move(programVersion)),
      now_(std::move(now)) {}

// Overwrites whatever the caller put in the time and program fields.
bool HistoryRecorder::Append(HistoryRecord record) {
  record.time = UtcTimestamp(now_());
  record.program = program_;
  record.programVersion = programVersion_;
  const std::string directory = resultFile_.ResultDirectory();
  // A failed folder creation shows up as a failed append.
  resultFile_.CreateDirectoryPath(directory);
  if (!resultFile_.AppendResultFile(directory, kHistoryFileName, HistoryLine(record) + "\n")) {
    Trace("update history not written: %s%s could not be appended to", directory.c_str(),
          kHistoryFileName);
    return false;
  }
  return true;
}

HistoryRecord EndingRecord(const std::optional<UpdateOutcome>& told, const EngineView& view,
                           const BundleInfo& bundle) {
  HistoryRecord record;
  record.ending = told ? EndingWord(told->ending) : kInterruptedWord;
  if (const char* reason = told ? ReasonWord(told->why) : nullptr) {
    record.reason = reason;
  }
  if (view.deviceVersion) {
    record.versionBefore = FirmwareVersionText(*view.deviceVersion);
  }
  // After success the new version is the bundle's, not one read back from the adapter. After a
  // failure, no response or an interruption `versionAfter` stays unset, because what the adapter
  // now holds is not known.
  if (told && told->ending == UpdateEnding::kUpdated) {
    record.versionAfter = FirmwareVersionText(bundle.fileVersion);
  } else if (told && told->ending != UpdateEnding::kFailed &&
             told->ending != UpdateEnding::kNotResponding) {
    // Nothing was written to the adapter.
    record.versionAfter = record.versionBefore;
  }
  if (!bundle.sha256.empty()) {
    record.bundleSha256 = bundle.sha256;
  }
  return record;
}

std::string FirmwareVersionText(const std::array<std::uint8_t, 4>& v) {
  // The first byte prints as a character and the others as unpadded hex: {'V', 3, 0, 9} gives
  // "V309", but a byte of 0x12 would take two digits.
  return FormatText("%c%x%x%x", v[0], unsigned{v[1]}, unsigned{v[2]}, unsigned{v[3]});
}

long long SystemSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace quellmark
