#pragma once

#include <string>

#include "engine/engine_ui.h"

namespace quellmark {

// The result file's folder when the owner names none. Root keeps the machine-wide trace in
// /var/lib/corvane/. Anyone else cannot write there, and the udev rule exists so that the owner
// runs the tool without root: their trace goes to their own state folder,
// $XDG_STATE_HOME/corvane/, by default ~/.local/state/corvane/. A relative XDG_STATE_HOME is
// ignored, as the XDG rules ask. Empty when neither variable gives an absolute folder.
// The variables are passed in (null when unset) so that the choice is testable.
std::string DefaultResultDirectory(bool root, const char* xdgStateHome, const char* home);

// A new, private folder quellmark-sim-XXXXXX under `tmpdir` (null or empty: /tmp) for a
// rehearsal's result file, so that a rehearsal never touches the real one. Returns it with a
// trailing '/'; empty on failure, with a one-line reason naming the folder in `whyNot`.
std::string MakeScratchResultDirectory(const char* tmpdir, std::string& whyNot);

// Removes `directory` if the run left nothing in it; a result file keeps it.
void RemoveIfEmpty(const std::string& directory);

// The result file on Linux: folders made with mode 0755 and the file with 0644, so that the
// trace is readable machine-wide. Holds no state between calls; any thread.
class PosixResultFile final : public ResultFile {
 public:
  // `directory` is absolute and ends with '/'; the program chooses it.
  explicit PosixResultFile(std::string directory);

  std::string ResultDirectory() const override;
  // Absolute paths only; see CreateDirectoryPath in ui/result_file.h.
  bool CreateDirectoryPath(const std::string& path) override;
  // Writes the bytes of `text` as they are, at the end of the file, in one open-write-close.
  bool AppendResultFile(const std::string& directory, const std::string& fileName,
                        const std::string& text) override;

 private:
  std::string resultDirectory;
};

}  // namespace quellmark
