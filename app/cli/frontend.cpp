/*
 * Builds the parts a console run shares, with the session's log set over both the shown log and
 * the log file, and brings answers read on another thread back to the event loop.
 */
#include "app/cli/frontend.h"

#include <utility>

#include "app/cli/console_platform.h"
#include "base/text_format.h"
#include "ui/message_words.h"

namespace quellmark {

void AnswerRelay::Post(EventLoop::Task task) {
  // Held across the loop's Post as well, so once Close has returned no thread is still using the
  // loop.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (loop_ != nullptr) {
    loop_->Post(std::move(task));
  }
}

void AnswerRelay::Close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  loop_ = nullptr;
}

Frontend::Frontend(const std::string& resultDir, OutputWriter& out, SignalWatch& watch,
                   LogFile* file)
    : writer(out),
      signals(watch),
      logFile(file),
      terminal(StderrIsTerminal()),
      answers(std::make_shared<AnswerRelay>(loop)),
      bar(terminal, out),
      shownLog(bar, out),
      log(shownLog, file),
      resultFile(MakeResultFile(resultDir)) {}

Frontend::~Frontend() = default;

bool Frontend::CheckResultFolder(const std::string& program) {
  // Qualified, because the bare name would find this member instead of the free function.
  const std::string whyNot = quellmark::CheckResultFolder(resultFile);
  if (whyNot.empty()) {
    return true;
  }
  writer.Err(
      TranslatedText("%s: result file: %s; nothing was sent to the adapter (use --result-dir "
                     "to choose another folder)\n",
                     program.c_str(), whyNot.c_str()));
  return false;
}

}  // namespace quellmark
