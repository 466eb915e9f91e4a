#pragma once

#include <functional>
#include <string>

#include "app/cli/cli_options.h"
#include "app/cli/console_session.h"
#include "hid/hid_link.h"
#include "ui/update_session.h"

namespace quellmark {

// How one unit's run ended, in --json's result objects ("updated", "up-to-date", "failed",
// "not-responding", "not-found", "declined", "interrupted", "firmware-unusable"; a unit another
// program holds is "held", exit code 7) and in the summary on stderr ("updated", "up to date",
// "update failed", ...).
struct ResultText {
  const char* json;
  const char* summary;
};
ResultText ResultTextFor(SessionOutcome outcome);

// The links a run over several units uses, all on one bus.
struct UnitLinks {
  HidLink& look;  // for the look at every unit
  // One more link over the same bus, hearing adapters come and go; it lives as long as the run.
  std::function<HidLink&()> another;
};

// Whether the run goes through RunUnits rather than one session: --all, and an update with
// --json (whose stdout carries objects instead of the log).
bool RunsOverUnits(const CliOptions& options);

// The look at every attached unit, then an update of each unit it applies to, each through a
// session, engine and link of its own on the one loop, bound to its unit across its restart:
// with --all every unit that needs it, otherwise the one unit chosen as for a plain update.
// Units the system gives no identity restart one after another (the unit that comes back is
// then the only candidate); the others run side by side. One unit failing, unplugged or silent
// never stops the others. stdout: the look, then each unit's log lines prefixed with its name
// (--json: objects instead); stderr: a bar line per unit on a terminal, and the summary.
// `afterStart` runs before the first update begins. Returns the exit code: with --all 0 when
// every unit ended updated or up to date, else 1 (3 with none, 5 without --yes, a signal's
// code when stopped); otherwise the one unit's code as a plain update gives it.
int RunUnits(const CliOptions& options, const std::string& program, Frontend& front,
             const UnitLinks& links, const std::function<void()>& afterStart);

// What a program on real adapters runs: RunUnits when RunsOverUnits, else one RunSession over
// links.look. A run over units counts as having found no adapter only when its code says so:
// what a program checks before it blames a lock that another copy holds.
SessionEnd RunOnAdapters(const CliOptions& options, const std::string& program, Frontend& front,
                         const UnitLinks& links, const std::function<void()>& afterStart);

}  // namespace quellmark
