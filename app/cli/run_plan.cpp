/*
 * Decides from the options, the system's listing and an optional look at the units whether a
 * console run ends at once or goes on with a list of units. KindOf sorts the run and
 * OneUnitRunNeedsLook tells whether a one-unit run must look first; PlanRun then plans from the
 * look, or from the listing when there was none. A plan that has an ending carries no units. Units
 * whose fate the look settles stay in the plan with that ending, so they can be reported without a
 * session.
 */
#include "app/cli/run_plan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/message_words.h"

namespace quellmark {
namespace {

// An adapter that would not open or did not answer still counts as one; only another product is
// left out.
bool IsAdapter(const UnitLook& look) { return look.mode != UnitLook::Mode::kOtherProduct; }

int AdapterCount(const std::vector<HidUnitListing>& units) {
  return static_cast<int>(
      std::count_if(units.begin(), units.end(), [](const HidUnitListing& u) { return u.adapter; }));
}

// What the look already tells of a unit an update was planned for: the ending it has without
// a session, or nullopt when its session is to run.
std::optional<Ending> DecidedByLook(const UnitLook& look, bool yes) {
  // The mode is judged before needsUpdate, which is consulted only for a unit in one of the two
  // modes that break out of the switch.
  switch (look.mode) {
    case UnitLook::Mode::kOtherProduct:
      return Ending::kOtherProduct;
    case UnitLook::Mode::kNotOpened:
      // Goes through EndingOf so that refusals are mapped in one place. The substitute failure
      // keeps an unexplained refusal from becoming kNotFound: the look did see the unit.
      return EndingOf(SessionOutcome::kNoAdapter,
                      look.openFailure.value_or(HidOpenFailure{look.unit.path}));
    case UnitLook::Mode::kNoAnswer:
      return Ending::kNotResponding;
    case UnitLook::Mode::kApplication:
    case UnitLook::Mode::kBootLoader:
      break;
  }
  // Tested before `yes`, so a unit that needs nothing is reported up to date, not declined, when
  // --yes is absent.
  if (!look.needsUpdate) {
    return Ending::kUpToDate;
  }
  if (!yes) {
    return Ending::kDeclined;
  }
  return std::nullopt;
}

PlannedUnit Planned(const UnitLook& look, bool yes) {
  return PlannedUnit{UnitChoiceName(look.unit), look.unit.identity.serial,
                     look.unit.identity.Known(), DecidedByLook(look, yes), look.openFailure};
}

RunPlan Ends(Ending ending, std::string words = {}) {
  return RunPlan{ending, std::move(words), {}};
}

RunPlan PlanLook(const CliOptions& options, const std::string& program,
                 const std::vector<UnitLook>& looks) {
  // Also true for an empty look, so CheckEnding below is reached only with at least one adapter.
  // Two units of another product and no adapter end here as not found.
  if (std::none_of(looks.begin(), looks.end(), IsAdapter)) {
    return Ends(Ending::kNotFound, TranslatedText("%s: no Pelorix is attached\n", program.c_str()));
  }
  return Ends(options.check ? CheckEnding(looks) : Ending::kListed);
}

// --device, or else several adapters met by a one-unit run: the look's units by that name,
// or the ending when there is none to take.
RunPlan PlanChosen(const CliOptions& options, const std::string& program,
                   const std::vector<UnitLook>& looks) {
  std::vector<UnitLook> adapters;
  std::copy_if(looks.begin(), looks.end(), std::back_inserter(adapters), IsAdapter);
  // With three looks of which two are adapters this is 1; it serves only the words for several
  // adapters.
  const int others = static_cast<int>(looks.size() - adapters.size());
  if (options.device) {
    std::erase_if(adapters, [&](const UnitLook& look) {
      return UnitChoiceName(look.unit) != *options.device;
    });
    if (adapters.empty()) {
      // Searches all the looks, not just the adapters, so that the name of another product gets
      // words of its own. The ending is kNotFound either way.
      const bool other = std::any_of(looks.begin(), looks.end(), [&](const UnitLook& look) {
        return UnitChoiceName(look.unit) == *options.device;
      });
      return Ends(Ending::kNotFound, NoSuchUnitText(program, *options.device, other));
    }
  } else if (adapters.empty()) {
    return Ends(Ending::kNotFound, TranslatedText("%s: no Pelorix is attached\n", program.c_str()));
  } else if (!options.all && adapters.size() > 1) {
    return Ends(Ending::kSeveralUnits,
                SeveralUnitsText(program, static_cast<int>(adapters.size()), others));
  }
  RunPlan plan;
  for (const UnitLook& look : adapters) {
    plan.units.push_back(Planned(look, options.yes));
  }
  // With --all, the other products get a line of their own in the summary.
  if (options.all && !options.device) {
    // These follow the adapters whatever their place in the look. DecidedByLook gives each
    // kOtherProduct, so they need no session.
    for (const UnitLook& look : looks) {
      if (!IsAdapter(look)) {
        plan.units.push_back(Planned(look, options.yes));
      }
    }
  }
  return plan;
}

}  // namespace

RunKind KindOf(const CliOptions& options) {
  // Looking outranks the other options: --check with --all is still a look. --json makes the run
  // kUnits even when a single adapter is attached.
  if (options.list || options.check) {
    return RunKind::kLook;
  }
  return options.all || options.json ? RunKind::kUnits : RunKind::kOneUnit;
}

bool OneUnitRunNeedsLook(const CliOptions& options, const std::vector<HidUnitListing>& listing) {
  // A name that the listing shows as an adapter needs no look. Any other name does, so that
  // PlanChosen can tell an absent unit from another product.
  if (options.device) {
    return std::none_of(listing.begin(), listing.end(), [&](const HidUnitListing& u) {
      return u.adapter && UnitChoiceName(u) == *options.device;
    });
  }
  return AdapterCount(listing) > 1;
}

RunPlan PlanRun(const CliOptions& options, const std::string& program,
                const std::vector<HidUnitListing>& listing, const std::vector<UnitLook>* looks) {
  if (KindOf(options) == RunKind::kLook) {
    // `looks` must not be null for --list or --check; only a one-unit run may come without a look.
    return PlanLook(options, program, *looks);
  }
  if (looks != nullptr) {
    return PlanChosen(options, program, *looks);
  }
  // A one-unit run that met at most one adapter, or --device's: its session finds the unit by
  // its own scan, as the dialog does, pinned to the name given.
  RunPlan plan;
  // Without --device the name stays empty. `decided` stays unset in either case, as nothing has
  // looked at the unit yet.
  PlannedUnit& unit = plan.units.emplace_back();
  if (options.device) {
    unit.name = *options.device;
    const auto listed = std::find_if(listing.begin(), listing.end(), [&](const HidUnitListing& u) {
      return u.adapter && UnitChoiceName(u) == *options.device;
    });
    // A name absent from the listing keeps an empty serial and an identity marked as not known.
    if (listed != listing.end()) {
      unit.serial = listed->identity.serial;
      unit.identityKnown = listed->identity.Known();
    }
  }
  return plan;
}

bool LoadBundleForLook(const std::string& program, OutputWriter& writer, BundleInfo& bundle) {
  const BundleLoadError error = TryLoadBundle(bundle, BundleLoaderSeams{});
  if (error == BundleLoadError::kNone) {
    return true;
  }
  writer.Err(TranslatedText("%s: the carried firmware is unusable (%s)\n", program.c_str(),
                            BundleLoadErrorLine(error).c_str()));
  return false;
}

std::string SeveralUnitsText(const std::string& program, int adapters, int others) {
  // Singular and plural are separate whole texts, so each can be translated by itself. With no
  // other product the insert is empty and the sentence closes up around it.
  const std::string beside =
      others == 0   ? std::string()
      : others == 1 ? TranslatedText(" (beside %d other device of the vendor)", others)
                    : TranslatedText(" (beside %d other devices of the vendor)", others);
  return TranslatedText(
      "%s: %d adapters are attached%s and nothing was changed; choose one with --device NAME "
      "(a name --list shows), or update them all with --all\n",
      program.c_str(), adapters, beside.c_str());
}

std::string NoSuchUnitText(const std::string& program, const std::string& name, bool otherProduct) {
  return otherProduct
             ? TranslatedText(
                   "%s: %s is another product, not a Pelorix; nothing was sent "
                   "to it\n",
                   program.c_str(), name.c_str())
             : TranslatedText("%s: no adapter %s is attached\n", program.c_str(), name.c_str());
}

Ending CheckEnding(const std::vector<UnitLook>& looks) {
  const auto any = [&](auto&& test) { return std::any_of(looks.begin(), looks.end(), test); };
  // Outranks the tests below: one unit to update beside one that does not answer gives
  // kUpdateNeeded.
  if (any([](const UnitLook& l) { return l.needsUpdate; })) {
    return Ending::kUpdateNeeded;
  }
  // A unit whose state is unknown is never "nothing to do".
  if (any([](const UnitLook& l) { return l.mode == UnitLook::Mode::kNoAnswer; })) {
    return Ending::kNotResponding;
  }
  // The first refusal replaces kListed, and after that only kHeld can replace it. Not permitted
  // then held gives held; not permitted then not opened stays not permitted.
  Ending worst = Ending::kListed;
  for (const UnitLook& look : looks) {
    if (look.mode == UnitLook::Mode::kNotOpened) {
      // For kNotOpened DecidedByLook always returns a value, before it reads its second argument,
      // so the dereference holds and the `false` has no effect.
      const Ending ending = *DecidedByLook(look, false);
      // Held outweighs a unit this user may not open: the one tells of another copy at work.
      if (worst == Ending::kListed || ending == Ending::kHeld) {
        worst = ending;
      }
    }
  }
  return worst;
}

void PrintLooks(const std::vector<UnitLook>& looks, bool json, OutputWriter& writer) {
  // The least width of the name column; a longer name widens it for every line. JSON output does
  // not use it.
  std::size_t width = 14;
  for (const UnitLook& look : looks) {
    width = std::max(width, UnitChoiceName(look.unit).size());
  }
  for (const UnitLook& look : looks) {
    writer.Out((json ? DescribeUnitJson(look) : DescribeUnit(look, static_cast<int>(width))) +
               "\n");
  }
}

}  // namespace quellmark
