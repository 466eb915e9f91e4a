#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/output_writer.h"
#include "app/cli/unit_survey.h"
#include "base/event_loop.h"
#include "hid/hid_link.h"

namespace quellmark {

// Exit codes of the choice of unit, beside the session's (ExitCodeFor).

// What happens before an update session, when there may be several adapters: --list and
// --check look at every unit and end the run; with several adapters and no --device the run
// ends too, after the look, with the list and how to choose; --device pins the link to its
// unit (after the look, when it is not attached). Returns the exit code when the run ends here;
// nullopt when the session is to run, as with one adapter today. Thread: the loop's.
// Loads the carried firmware for a look; when it is unusable, says so on stderr and returns the
// exit code.
std::optional<int> LoadBundleForLook(const std::string& program, OutputWriter& writer,
                                     BundleInfo& bundle);

// The words when more than one adapter is attached and none was chosen (exit 9), the same
// with and without --json; `others` counts the other products listed beside them.
std::string SeveralAdaptersText(const std::string& program, int adapters, int others);
// The words when --device names no attached adapter, or a unit of another product.
std::string NoSuchAdapterText(const std::string& program, const std::string& name,
                              bool otherProduct);
// --check's exit code from its look (at least one adapter looked at): 8 when any needs an
// update, else 6 when any did not answer, 7 when any could not be opened, else 0.
int CheckExitCode(const std::vector<UnitLook>& looks);

// The look's lines on stdout: --list's columns, or one JSON object each.
void PrintLooks(const std::vector<UnitLook>& looks, bool json, OutputWriter& writer);

std::optional<int> ChooseUnit(const CliOptions& options, const std::string& program,
                              EventLoop& loop, OutputWriter& writer, HidLink& link);

}  // namespace quellmark
