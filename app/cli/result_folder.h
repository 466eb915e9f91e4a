#pragma once

#include <memory>
#include <string>

#include "engine/engine_ui.h"

namespace quellmark {

// Whether `results` can take the result file: its folder made and a few bytes written to a
// file of the program's own in it (then removed). Empty when it can; otherwise why not, in a
// few words with the system's reason where there is one. Asked before an update begins, so a
// full or read-only disk, or a folder path that names a file, ends the run before a byte goes
// to an adapter instead of after the flash.
std::string CheckResultFolder(ResultFile& results);

// The result file as the program gives it to its sessions, keeping whether a version could
// not be recorded: the log says so in its own words, and stderr and --json need to say it too.
// Thread: the loop's.
class WatchedResultFile final : public ResultFile {
 public:
  explicit WatchedResultFile(std::unique_ptr<ResultFile> inner)
      : owned_(std::move(inner)), inner_(*owned_) {}
  // Over a result file that outlives this one: each unit of a run counts its own failures.
  explicit WatchedResultFile(ResultFile& inner) : inner_(inner) {}
  WatchedResultFile(const WatchedResultFile&) = delete;
  WatchedResultFile& operator=(const WatchedResultFile&) = delete;

  std::string ResultDirectory() const override { return inner_.ResultDirectory(); }
  bool CreateDirectoryPath(const std::string& path) override {
    return inner_.CreateDirectoryPath(path);
  }
  bool AppendResultFile(const std::string& directory, const std::string& fileName,
                        const std::string& text) override;

  // Appends that failed so far: a count, so that each unit of a run over several can tell its own.
  int failedRecords() const { return failedRecords_; }

 private:
  std::unique_ptr<ResultFile> owned_;
  ResultFile& inner_;
  int failedRecords_ = 0;
};

}  // namespace quellmark
