// Where the Windows console program keeps its result file (and the update history) without
// --result-dir: the dialog's folder.
#include "app/cli/history_command.h"
#include "ui/win32/result_file_win32.h"

namespace quellmark {

std::string DefaultResultFolder(std::string& /*whyNot*/) { return kPublicResultDirectory; }

}  // namespace quellmark
