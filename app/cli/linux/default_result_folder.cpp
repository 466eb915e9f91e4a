// Where the Linux program keeps its result file (and the update history) without --result-dir.
#include <unistd.h>

#include <cstdlib>

#include "app/cli/history_command.h"
#include "ui/linux/result_file_posix.h"

namespace quellmark {

std::string DefaultResultFolder(std::string& whyNot) {
  std::string folder =
      DefaultResultDirectory(::geteuid() == 0, std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  if (folder.empty()) {
    whyNot = "HOME is not set; use --result-dir";
  }
  return folder;
}

}  // namespace quellmark
