#pragma once

#include <string>

#include "engine/engine_ui.h"

namespace quellmark {

inline constexpr const char* kPublicResultDirectory = "C:\\Users\\Public\\Corvane\\";

// The result file on Windows. Paths and folder names are UTF-8 here and UTF-16 at the system
// calls; a path that is not valid UTF-8 fails like a missing one. Holds no state between calls;
// any thread.
class Win32ResultFile final : public ResultFile {
 public:
  // `directory` is a drive path ending with '\'; tests pass a folder of their own.
  explicit Win32ResultFile(std::string directory = kPublicResultDirectory);

  std::string ResultDirectory() const override;
  // Drive paths only; see CreateDirectoryPath in ui/result_file.h.
  bool CreateDirectoryPath(const std::string& path) override;
  // Writes the bytes of `text` as they are (single-byte text, no byte-order mark) at the end of
  // the file, in one open-write-close. The file is opened without sharing, so a file that
  // another process holds open makes this fail.
  bool AppendResultFile(const std::string& directory, const std::string& fileName,
                        const std::string& text) override;

 private:
  std::string resultDirectory;
};

}  // namespace quellmark
