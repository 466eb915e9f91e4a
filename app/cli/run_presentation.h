#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/run_endings.h"
#include "base/message_log.h"
#include "base/text_format.h"
#include "engine/update_state.h"
#include "hid/open_failure.h"
#include "ui/message_words.h"
#include "ui/progress.h"

namespace quellmark {

class UpdateSession;
struct Frontend;
struct CliOptions;

// How one unit's part in a run ended, as the report tells it.
struct UnitResult {
  std::string name;
  Ending ending = Ending::kFailed;
  EndingReason reason = EndingReason::kNone;
  bool recorded = true;  // an update's version reached the result file (or none was due)
  std::optional<HidOpenFailure> openFailure;
  // Where an interrupted update left the unit; nullopt when no session ran for it.
  std::optional<UpdateState> state;
};

// Where one unit's session shows itself.
struct UnitShow {
  MessageLog& log;
  ProgressView& view;
  // Asked when an update is offered (UpdateSession::Options::askToUpdate); empty: never.
  std::function<void(std::function<void(bool)>)> ask;
  std::string traceName;  // the unit's name in the support trail; empty: none
};

// What the user sees of a run, chosen once for the whole run: the plain log with a single bar
// and the question on a terminal (one unit, as the dialog shows it); lines prefixed with each
// unit's name and a bar per unit; or --json's objects. The runner tells it what happens; it
// never decides how the run goes.
//
// Thread: the loop's, but for EndAtOnce.
class RunPresentation {
 public:
  virtual ~RunPresentation() = default;

  // A unit's session is about to be made.
  virtual UnitShow Show(const std::string& name) = 0;
  // The session exists and has started: the presentation may follow its transfer.
  virtual void Follow(const std::string& name, UpdateSession& session) = 0;
  // The unit's session has ended (not called for a unit the look decided).
  virtual void Ended(const std::string& name, const UnitResult& result) = 0;
  // The run is over: every unit's result, in the look's order, and the signal that stopped the
  // run (0: none). Tells the user what they need to know on stderr (and, with --json, the
  // result objects on stdout).
  virtual void Report(const std::vector<UnitResult>& results, int signo) = 0;
  // A second signal: the user wants out now. `ended` the results of the units already ended,
  // `atRisk` the units whose update was under way. Says so and ends the program. Thread: the
  // signal thread; writes nothing through the loop.
  [[noreturn]] virtual void EndAtOnce(int signo, const std::vector<UnitResult>& ended,
                                      const std::vector<std::string>& atRisk) = 0;
};

// The line that says an update was offered and not applied for want of --yes.
inline std::string OfferNotTakenText(const std::string& program) {
  return TranslatedText("%s: an update is available; run with --yes to apply it\n",
                        program.c_str());
}

// One unit as the dialog shows it: the message log byte for byte on stdout, one bar and the
// question on a terminal, advice on stderr at the end (plain_presentation.cpp).
std::unique_ptr<RunPresentation> MakePlainPresentation(const CliOptions& options,
                                                       const std::string& program, Frontend& front);
// Several units: each unit's lines prefixed with its name and a bar per unit, or with --json
// progress and result objects on stdout; a summary line per unit on stderr
// (unit_presentation.cpp).
std::unique_ptr<RunPresentation> MakeUnitPresentation(const CliOptions& options,
                                                      const std::string& program, Frontend& front);

}  // namespace quellmark
