// One unit, as the dialog shows it: stdout carries exactly the message log, byte for byte; the
// progress bar, the question and the program's own words go to stderr.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "app/cli/cli_options.h"
#include "app/cli/console_platform.h"
#include "app/cli/frontend.h"
#include "app/cli/open_failure_text.h"
#include "app/cli/run_presentation.h"
#include "base/text_format.h"
#include "ui/interrupted_update.h"
#include "ui/message_words.h"
#include "ui/translation.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

// Asks on the terminal without blocking the loop: the answer is read on a thread of its own
// and handed back as a posted task.
void AskOnTerminal(const std::shared_ptr<AnswerRelay>& relay, OutputWriter& writer,
                   std::function<void(bool)> answer) {
  // Before the question is shown: whatever the user typed after seeing it is kept.
  DiscardTypeAhead();
  writer.Err(Translate("Update the Pelorix firmware now? [y/N] "));
  std::thread([relay, &writer, answer = std::move(answer)] {
    std::string line;
    const bool answered = static_cast<bool>(std::getline(std::cin, line));
    const bool yes = answered && (line == "y" || line == "Y" || line == "yes" || line == "Yes");
    // Posted, so the writer is used on the loop's thread while it still exists.
    relay->Post([answer, yes, answered, &writer] {
      if (!answered) {
        writer.Err("\n");  // Ctrl-D ends the input, not the prompt's line
      }
      answer(yes);
    });
  }).detach();
}

class PlainPresentation final : public RunPresentation {
 public:
  PlainPresentation(const CliOptions& options, std::string program, Frontend& front)
      : front_(front),
        program_(std::move(program)),
        yes_(options.yes),
        asks_(!options.yes && front.terminal && StdinIsTerminal()),
        // With several adapters attached, a plain run again would only list them.
        again_(options.device ? program_ + " --device " + *options.device : program_) {}

  UnitShow Show(const std::string& /*name*/) override {
    UnitShow show{front_.log, front_.bar, {}, {}};
    if (asks_) {
      show.ask = [this](std::function<void(bool)> answer) {
        front_.bar.HideBar();
        promptOpen_ = true;
        AskOnTerminal(front_.answers, front_.writer, [this, answer = std::move(answer)](bool yes) {
          promptOpen_ = false;
          answer(yes);
        });
      };
    }
    return show;
  }

  void Follow(const std::string& /*name*/, UpdateSession& session) override {
    front_.bar.SetTransferSource([&session] { return FactsOf(session.engine()); });
  }

  void Ended(const std::string& /*name*/, const UnitResult& /*result*/) override {
    front_.bar.HideBar();
    front_.bar.SetTransferSource({});
  }

  void Report(const std::vector<UnitResult>& results, int /*signo*/) override {
    for (const UnitResult& result : results) {
      ReportOne(result);
    }
    front_.answers->Close();
  }

  [[noreturn]] void EndAtOnce(int signo, const std::vector<UnitResult>& /*ended*/,
                              const std::vector<std::string>& /*atRisk*/) override {
    // The writer may be stuck on a stopped terminal, so this writes directly.
    const std::string text =
        std::string(front_.terminal ? "\r\033[K" : "") +
        TranslatedText(
            "%s: stopped at once; the Pelorix may be left in its boot loader or "
            "half-written.\nKeep it connected and run %s again to finish the update.\n",
            program_.c_str(), again_.c_str());
    int ignored = 0;
    WriteAllTo(2, text, ignored);
    std::_Exit(ExitCodeOf(Ending::kInterrupted, signo));
  }

 private:
  void ReportOne(const UnitResult& result) {
    OutputWriter& writer = front_.writer;
    if (result.ending == Ending::kInterrupted) {
      // The terminal echoed ^C on the question's line; the shell's prompt goes below it.
      std::string advice = promptOpen_ ? "\n" : "";
      advice +=
          DescribeInterruptedUpdate(result.state.value_or(UpdateState::kIdle), program_, again_);
      writer.Err(advice);
    } else if (result.ending == Ending::kDeclined && !asks_ && !yes_) {
      writer.Err(OfferNotTakenText(program_));
    } else if (result.ending == Ending::kNotResponding) {
      writer.Err(
          TranslatedText("%s: the adapter is not responding; giving up\n", program_.c_str()));
    }
    if (!result.recorded) {
      writer.Err(TranslatedText("%s: the new version could not be recorded in %s\n",
                                program_.c_str(), front_.resultFile.ResultDirectory().c_str()));
    }
    if (result.openFailure) {
      writer.Err(OpenFailureText(program_, *result.openFailure));
    }
  }

  Frontend& front_;
  const std::string program_;
  const bool yes_;
  const bool asks_;
  const std::string again_;
  bool promptOpen_ = false;  // loop thread only
};

}  // namespace

std::unique_ptr<RunPresentation> MakePlainPresentation(const CliOptions& options,
                                                       const std::string& program,
                                                       Frontend& front) {
  return std::make_unique<PlainPresentation>(options, program, front);
}

}  // namespace quellmark
