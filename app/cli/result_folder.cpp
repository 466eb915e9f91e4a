#include "app/cli/result_folder.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/cli/console_platform.h"
#include "base/text_format.h"
#include "ui/message_words.h"

namespace quellmark {

std::string CheckResultFolder(ResultFile& results) {
  const std::string directory = results.ResultDirectory();
  if (!results.CreateDirectoryPath(directory)) {
    return TranslatedText(
        "the folder %s cannot be made (a file of that name, or no right to "
        "write there?)",
        directory.c_str());
  }
  // A name of this run's own: two copies checking the same folder never remove each other's.
  const std::string probe =
      FormatText("%s.quellmark-check-%ld", directory.c_str(), CurrentProcessId());
  std::FILE* const file = OpenFileUtf8(probe, "wb");
  if (file == nullptr) {
    return TranslatedText("nothing can be written in %s (%s)", directory.c_str(),
                          std::generic_category().message(errno).c_str());
  }
  // As much as a result takes, flushed: a full disk refuses the bytes, not the name.
  const bool written = std::fputs("V000\n", file) >= 0 && std::fflush(file) == 0;
  const int error = errno;
  const bool closed = std::fclose(file) == 0;
  RemoveFileUtf8(probe);
  if (!written || !closed) {
    return TranslatedText("nothing can be written in %s (%s)", directory.c_str(),
                          std::generic_category().message(written ? errno : error).c_str());
  }
  return {};
}

bool WatchedResultFile::AppendResultFile(const std::string& directory, const std::string& fileName,
                                         const std::string& text) {
  if (inner_.AppendResultFile(directory, fileName, text)) {
    return true;
  }
  ++failedRecords_;
  return false;
}

}  // namespace quellmark
