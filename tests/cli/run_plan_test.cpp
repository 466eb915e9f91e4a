/*
 * Checks how a run is planned from looks already taken at the units, so no device is opened here.
 * Look and Options build the inputs by hand, PlanRun turns them into a plan, and Decided flattens
 * each planned unit to a short string that a table can list. CheckEnding is tested apart, since it
 * needs the looks alone and gives one ending for them together.
 */
#include "app/cli/run_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellmark {
namespace {

// The port goes into both the path and the identity, and the tables expect it back as the unit's
// name. Only kOtherProduct changes the product id and clears the flag after it.
UnitLook Look(const std::string& port, UnitLook::Mode mode, bool needsUpdate,
              std::optional<HidOpenRefusal> refusal = std::nullopt) {
  UnitLook look;
  look.unit = HidUnitListing{
      "/dev/hidraw-" + port, HidUnitIdentity{port, ""},
      static_cast<std::uint16_t>(mode == UnitLook::Mode::kOtherProduct ? 0xf401 : 0xf402),
      mode != UnitLook::Mode::kOtherProduct};
  look.mode = mode;
  look.needsUpdate = needsUpdate;
  if (refusal) {
    // Copies the path from look.unit, so the unit has to be filled in first.
    look.openFailure = HidOpenFailure{look.unit.path, *refusal, 0};
  }
  return look;
}

CliOptions Options(bool all, bool yes, std::optional<std::string> device = std::nullopt) {
  CliOptions options;
  options.all = all;
  options.json = true;
  options.yes = yes;
  options.device = std::move(device);
  return options;
}

// An empty decision means the look left the unit to be updated, shown as "runs"; a decided one
// gives its JSON word, as in "1-2=up-to-date".
std::string Decided(const PlannedUnit& unit) {
  return unit.name + "=" + (unit.decided ? JsonWordOf(*unit.decided) : "runs");
}

// Which units take part, and what the look already decided of each, or the run's own ending.
TEST(RunPlan, TheLookDecidesWhichUnitsRunAndHowTheOthersEnd) {
  using M = UnitLook::Mode;
  // The cases below pick from this list by index: 0 and 4 need an update, 5 is the other product.
  // Reordering it changes what they test.
  const std::vector<UnitLook> looks{
      Look("1-1", M::kApplication, true),
      Look("1-2", M::kApplication, false),
      Look("1-3", M::kNotOpened, false, HidOpenRefusal::kHeld),
      Look("1-4", M::kNotOpened, false, HidOpenRefusal::kNotPermitted),
      Look("1-5", M::kBootLoader, true),
      Look("1-6", M::kOtherProduct, false),
  };
  struct Case {
    const char* label;
    CliOptions options;
    std::vector<UnitLook> looks;
    std::optional<Ending> ending;
    std::vector<std::string> units;
  };
  const Case cases[] = {
      {"--all --yes",
       Options(true, true),
       looks,
       std::nullopt,
       {"1-1=runs", "1-2=up-to-date", "1-3=held", "1-4=not-found", "1-5=runs",
        "1-6=other-product"}},
      {"--all without --yes",
       Options(true, false),
       {looks[0], looks[4]},
       std::nullopt,
       {"1-1=declined", "1-5=declined"}},
      {"several and none chosen", Options(false, true), looks, Ending::kSeveralUnits, {}},
      {"--device picks one", Options(false, true, "1-5"), looks, std::nullopt, {"1-5=runs"}},
      {"--device names another product", Options(false, true, "1-6"), looks, Ending::kNotFound, {}},
      {"--device names none", Options(false, true, "2-1"), looks, Ending::kNotFound, {}},
      {"another product alone", Options(true, true), {looks[5]}, Ending::kNotFound, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const RunPlan plan = PlanRun(c.options, "quellmark", {}, &c.looks);
    EXPECT_EQ(plan.ending, c.ending);
    // Words and ending go together: a plan with units to go through carries neither.
    EXPECT_EQ(plan.ending.has_value(), !plan.words.empty()) << plan.words;
    std::vector<std::string> units;
    for (const PlannedUnit& unit : plan.units) {
      units.push_back(Decided(unit));
    }
    // Compares order as well as content, so units must stay in the order of the looks.
    EXPECT_EQ(units, c.units);
  }
}

TEST(RunPlan, CheckSaysTheMostPressingOfItsUnits) {
  using M = UnitLook::Mode;
  struct Case {
    const char* label;
    std::vector<UnitLook> looks;
    Ending ending;
  };
  // The third case lists the less pressing unit first, which shows that rank decides and not
  // position.
  const Case cases[] = {
      {"one needs an update, one silent",
       {Look("1-1", M::kApplication, true), Look("1-2", M::kNoAnswer, false)},
       Ending::kUpdateNeeded},
      {"one silent, one held",
       {Look("1-1", M::kNoAnswer, false), Look("1-2", M::kNotOpened, false, HidOpenRefusal::kHeld)},
       Ending::kNotResponding},
      {"held beside one not permitted",
       {Look("1-1", M::kNotOpened, false, HidOpenRefusal::kNotPermitted),
        Look("1-2", M::kNotOpened, false, HidOpenRefusal::kHeld)},
       Ending::kHeld},
      {"not permitted: as a plain run ends",
       {Look("1-1", M::kNotOpened, false, HidOpenRefusal::kNotPermitted)},
       Ending::kNotPermitted},
      {"all up to date", {Look("1-1", M::kApplication, false)}, Ending::kListed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckEnding(c.looks), c.ending) << c.label;
  }
}

}  // namespace
}  // namespace quellmark
