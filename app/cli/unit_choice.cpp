/*
 * Decides, before an update session starts, whether the run ends with a look at the attached units
 * or goes on to the session. ChooseUnit loads the firmware first, because both the listing and the
 * look take the bundle, then counts the adapters and returns nullopt early when there is nothing
 * to choose. Otherwise it looks at the units, prints them and picks the exit code, which for
 * --check comes from CheckExitCode. The looks go to stdout and the complaints to stderr, so --json
 * output is not mixed with prose.
 */
#include "app/cli/unit_choice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/cli/exit_codes.h"
#include "app/cli/unit_survey.h"
#include "base/text_format.h"
#include "bundle/bundle_loader.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

int AdapterCount(const std::vector<HidUnitListing>& units) {
  return static_cast<int>(
      std::count_if(units.begin(), units.end(), [](const HidUnitListing& u) { return u.adapter; }));
}

int Count(const std::vector<UnitLook>& looks, UnitLook::Mode mode) {
  return static_cast<int>(std::count_if(looks.begin(), looks.end(),
                                        [mode](const UnitLook& l) { return l.mode == mode; }));
}

}  // namespace

std::string SeveralAdaptersText(const std::string& program, int adapters, int others) {
  const std::string beside = others == 0 ? std::string()
                                         : FormatText(" (beside %d other device%s of the vendor)",
                                                      others, others == 1 ? "" : "s");
  return FormatText(
      "%s: %d adapters are attached%s and nothing was changed; choose one with --device NAME "
      "(a name --list shows), or update them all with --all\n",
      program.c_str(), adapters, beside.c_str());
}

std::string NoSuchAdapterText(const std::string& program, const std::string& name,
                              bool otherProduct) {
  return otherProduct
             ? FormatText(
                   "%s: %s is another product, not a Pelorix; nothing was sent "
                   "to it\n",
                   program.c_str(), name.c_str())
             : FormatText("%s: no adapter %s is attached\n", program.c_str(), name.c_str());
}

// The tests run from the most pressing finding down, and the first that holds decides. An empty
// list would come out as kDone, so ChooseUnit deals with the case of no adapters before it calls
// this.
int CheckExitCode(const std::vector<UnitLook>& looks) {
  if (std::any_of(looks.begin(), looks.end(), [](const UnitLook& l) { return l.needsUpdate; })) {
    return ExitCode(ExitStatus::kUpdateNeeded);
  }
  // A unit whose state is unknown is never "nothing to do".
  if (Count(looks, UnitLook::Mode::kNoAnswer) > 0) {
    return ExitCode(ExitStatus::kNoAnswer);
  }
  if (Count(looks, UnitLook::Mode::kNotOpened) > 0) {
    return ExitCode(ExitStatus::kAdapterHeld);
  }
  return ExitCode(ExitStatus::kDone);
}

void PrintLooks(const std::vector<UnitLook>& looks, bool json, OutputWriter& writer) {
  // The width is that of the longest name but no less than 14: names of 9 and 17 characters give
  // 17, and each row is described with the same width.
  std::size_t width = 14;
  for (const UnitLook& look : looks) {
    width = std::max(width, UnitChoiceName(look.unit).size());
  }
  for (const UnitLook& look : looks) {
    writer.Out((json ? DescribeUnitJson(look) : DescribeUnit(look, static_cast<int>(width))) +
               "\n");
  }
}

std::optional<int> LoadBundleForLook(const std::string& program, OutputWriter& writer,
                                     BundleInfo& bundle) {
  const BundleLoadError error = TryLoadBundle(bundle, BundleLoaderSeams{});
  if (error == BundleLoadError::kNone) {
    return std::nullopt;
  }
  writer.Err(FormatText("%s: the carried firmware is unusable (%s)\n", program.c_str(),
                        BundleLoadErrorLine(error).c_str()));
  return ExitCodeFor(SessionOutcome::kBundleError);
}

std::optional<int> ChooseUnit(const CliOptions& options, const std::string& program,
                              EventLoop& loop, OutputWriter& writer, HidLink& link) {
  const bool looking = options.list || options.check;
  BundleInfo bundle;
  if (!looking) {
    if (TryLoadBundle(bundle, BundleLoaderSeams{}) != BundleLoadError::kNone) {
      return std::nullopt;  // the session tells it as it always has
    }
  } else if (const std::optional<int> code = LoadBundleForLook(program, writer, bundle)) {
    return code;
  }
  const std::vector<HidUnitListing> units = ListAttachedUnits(link, bundle);
  const int adapters = AdapterCount(units);
  if (!looking && options.device) {
    // Tells whether the name given belongs to an attached adapter (true) or to a unit of another
    // product (false).
    const auto named = [&](bool adapter) {
      return std::any_of(units.begin(), units.end(), [&](const HidUnitListing& u) {
        return u.adapter == adapter && UnitChoiceName(u) == *options.device;
      });
    };
    if (named(true)) {
      link.PinUnit(*options.device);
      return std::nullopt;
    }
    // There is no return here: the run goes on to the look, so that the user sees which units are
    // attached, and ends at the second test of options.device below.
    writer.Err(NoSuchAdapterText(program, *options.device, named(false)));
  } else if (!looking && adapters <= 1) {
    // Zero adapters take this way too; telling the user so is left to the session.
    return std::nullopt;
  }

  const std::vector<UnitLook> looks = LookAtUnits(loop, link, bundle);
  PrintLooks(looks, options.json, writer);
  // none_of holds for an empty list as well, so nothing attached and only other products attached
  // count alike.
  const bool none = std::none_of(looks.begin(), looks.end(), [](const UnitLook& l) {
    return l.mode != UnitLook::Mode::kOtherProduct;
  });
  if ((options.check || options.list) && none) {
    writer.Err(FormatText("%s: no Pelorix is attached\n", program.c_str()));
    return ExitCodeFor(SessionOutcome::kNoAdapter);
  }
  if (options.check) {
    return CheckExitCode(looks);
  }
  if (options.list) {
    return ExitCode(ExitStatus::kDone);
  }
  // Only a name that matched no adapter gets this far, as a match has already returned with the
  // link pinned.
  if (options.device) {
    return ExitCodeFor(SessionOutcome::kNoAdapter);
  }
  // What remains is a plain run with at least two adapters. Their number comes from the listing,
  // that of the other products from the look.
  writer.Err(SeveralAdaptersText(program, adapters, Count(looks, UnitLook::Mode::kOtherProduct)));
  return ExitCode(ExitStatus::kSeveralAdapters);
}

}  // namespace quellmark
