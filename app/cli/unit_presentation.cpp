// Several units on one screen or in one stream: whole lines prefixed with each unit's name, a
// bar line per unit on a terminal, or --json's objects; a summary line per unit at the end.
#include <cstdlib>
#include <map>
#include <memory>

#include "app/cli/cli_options.h"
#include "app/cli/console_platform.h"
#include "app/cli/frontend.h"
#include "app/cli/json_lines.h"
#include "app/cli/open_failure_text.h"
#include "app/cli/run_presentation.h"
#include "app/cli/unit_bars.h"
#include "app/cli/unit_log.h"
#include "app/cli/unit_progress.h"
#include "base/text_format.h"
#include "base/trace.h"
#include "ui/interrupted_update.h"
#include "ui/message_words.h"
#include "ui/translation.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

// Keeps one log and one bar view per unit, keyed by name. Show has to come first for a name:
// Follow and Ended look it up with at(), which throws for one that was never shown. Names must
// differ within a run, because a second Show under the same name destroys the log and view that
// the first one handed out by reference.
class UnitPresentation final : public RunPresentation {
 public:
  UnitPresentation(const CliOptions& options, std::string program, Frontend& front)
      : front_(front),
        program_(std::move(program)),
        json_(options.json),
        all_(options.all),
        bars_(front.terminal && !options.json, front.writer) {}

  UnitShow Show(const std::string& name) override {
    Row& row = rows_[name];
    row.log = std::make_unique<UnitLog>(name, bars_, front_.writer, front_.logFile, !json_);
    row.view =
        std::make_unique<UnitProgress>(bars_, bars_.AddRow(name), front_.writer, name, json_);
    return UnitShow{*row.log, *row.view, {}, name};
  }

  // The lambda holds the session by reference and asks its engine anew at each call, so the
  // session must live for as long as the view may still be told to move its bar.
  void Follow(const std::string& name, UpdateSession& session) override {
    rows_.at(name).view->Follow([&session] { return FactsOf(session.engine()); }, session.bundle());
  }

  void Ended(const std::string& name, const UnitResult& result) override {
    Trace("unit %s ended: %s", name.c_str(), JsonWordOf(result.ending));
    Row& row = rows_.at(name);
    // Only a successful update fills the bar; after any other ending it stays where the transfer
    // stopped.
    if (result.ending == Ending::kUpdated) {
      row.view->Done();
    }
    // A unit can end in the middle of a line, and nothing later would complete it.
    row.log->Flush();
  }

  void Report(const std::vector<UnitResult>& results, int signo) override {
    // There is no Show after this: the bars stay away so that the summary stands alone.
    bars_.Hide();
    OutputWriter& writer = front_.writer;
    bool declined = false;
    for (const UnitResult& result : results) {
      if (json_) {
        writer.Out(ResultLine(result, signo));
      }
      writer.Err(FormatText("%s: %s: %s\n", program_.c_str(), result.name.c_str(),
                            Translate(SummaryOf(result.ending))));
      // A separate warning, since the unit's ending is the same whether or not the record could be
      // written.
      if (!result.recorded) {
        writer.Err(TranslatedText("%s: %s: its new version could not be recorded in %s\n",
                                  program_.c_str(), result.name.c_str(),
                                  front_.resultFile.ResultDirectory().c_str()));
      }
      // A unit stopped before its session ever started carries no state, and so gets the summary
      // line alone.
      if (result.ending == Ending::kInterrupted && result.state) {
        writer.Err(DescribeInterruptedUpdate(*result.state, program_, Again(result.name)));
      }
      // A held unit is left out here because its ending already tells why it would not open.
      if (result.openFailure && result.ending != Ending::kHeld) {
        writer.Err(OpenFailureText(program_, *result.openFailure));
      }
      // Gathered over all results so that the hint below is printed once, however many units were
      // declined.
      declined = declined || result.ending == Ending::kDeclined;
    }
    if (declined) {
      writer.Err(OfferNotTakenText(program_));
    }
  }

  // Called from the signal handler while the loop's thread may be in the middle of anything. It
  // therefore works from the two lists copied for it and leaves rows_ and bars_ alone.
  [[noreturn]] void EndAtOnce(int signo, const std::vector<UnitResult>& ended,
                              const std::vector<std::string>& atRisk) override {
    if (json_) {
      std::string lines;
      for (const UnitResult& result : ended) {
        lines += ResultLine(result, 0);
      }
      front_.writer.Out(lines);
    }
    // The wait is bounded, so a reader that has stopped taking output delays the exit by a second
    // at most.
    front_.writer.FlushFor(std::chrono::seconds(1));
    // The writer may be stuck on a stopped terminal, so this writes directly.
    std::string names;
    for (const std::string& name : atRisk) {
      names += (names.empty() ? "" : ", ") + name;
    }
    // Goes back to the start of the line and clears it, so the message does not mix with a
    // half-drawn bar.
    std::string text = front_.terminal ? "\r\033[K" : "";
    if (atRisk.empty()) {
      text += TranslatedText("%s: stopped at once; no update was under way.\n", program_.c_str());
    } else if (atRisk.size() == 1) {
      text += TranslatedText(
          "%s: stopped at once; %s is left in the boot loader or half-written.\nKeep it "
          "connected and run %s again to finish the update.\n",
          program_.c_str(), names.c_str(), Again(atRisk.front()).c_str());
    } else {
      // Several units are updated only with --all, where Again ignores the name it is given, so
      // passing the first one is enough.
      text += TranslatedText(
          "%s: stopped at once; %s are left in the boot loader or half-written.\nKeep them "
          "connected and run %s again to finish the update.\n",
          program_.c_str(), names.c_str(), Again(atRisk.front()).c_str());
    }
    int ignored = 0;
    WriteAllTo(2, text, ignored);
    // Skips destructors and exit handlers, which would tear down objects the loop's thread may
    // still be using.
    std::_Exit(ExitCodeOf(Ending::kInterrupted, signo));
  }

 private:
  struct Row {
    std::unique_ptr<UnitLog> log;
    std::unique_ptr<UnitProgress> view;
  };

  // What to run to finish what an interrupted run left: with several adapters attached a plain
  // run would only list them.
  std::string Again(const std::string& unit) const {
    // For a unit "A" this gives "prog --all" or "prog --device A", after the way the run was
    // started.
    return all_ ? program_ + " --all" : program_ + " --device " + unit;
  }

  static std::string ResultLine(const UnitResult& result, int signo) {
    return ResultJson(result.name, JsonWordOf(result.ending), ExitCodeOf(result.ending, signo),
                      ReasonOf(result.ending, result.reason), result.recorded) +
           "\n";
  }

  Frontend& front_;
  const std::string program_;
  const bool json_;
  const bool all_;
  UnitBars bars_;
  // Declared after bars_, so the logs and views that refer to the bars are destroyed before them.
  std::map<std::string, Row> rows_;
};

}  // namespace

std::unique_ptr<RunPresentation> MakeUnitPresentation(const CliOptions& options,
                                                      const std::string& program, Frontend& front) {
  return std::make_unique<UnitPresentation>(options, program, front);
}

}  // namespace quellmark
