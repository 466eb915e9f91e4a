#pragma once

#include <string>

#include "engine/engine_ui.h"

namespace quellmark {

// The result file on Linux: folders made with mode 0755 and the file with 0644, so that the
// trace is readable machine-wide. Holds no state between calls; any thread.
class PosixResultFile final : public ResultFile {
 public:
  // `directory` is absolute and ends with '/'; the program chooses it.
  explicit PosixResultFile(std::string directory);

  std::string ResultDirectory() const override;
  // Absolute paths only; see CreateDirectoryPath in ui/result_file.h.
  int CreateDirectoryPath(const std::string& path) override;
  // Writes the bytes of `text` as they are, at the end of the file, in one open-write-close.
  bool AppendResultFile(const std::string& directory, const std::string& fileName,
                        const std::string& text) override;

 private:
  std::string resultDirectory;
};

}  // namespace quellmark
