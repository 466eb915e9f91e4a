// Two adapters on one bus, on the virtual clock: an update stays with the unit it began with,
// whatever the other one does and whenever it comes, above all across the restart into the boot
// loader, after which the first adapter found may no longer be the one being updated.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "protocol/isp_report.h"
#include "sim/simulated_adapter.h"
#include "tests/support/front_end_doubles.h"
#include "tests/support/sim_run.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

using test::MemoryResultFile;
using test::SimSetup;

// A run in which one unit is on the bus from the start and the other is plugged in at
// `otherAtMs` after it (never when unset). `otherFirst`: the other unit comes first in the
// bus's enumeration order, so that a walk taking the first match takes it whenever it is there.
struct TwoUnits : SimSetup {
  TwoUnits(const std::string& options, char plan, bool otherFirst,
           std::optional<std::uint32_t> otherAtMs)
      : SimSetup("units=2," + options, plan, true),
        first(otherFirst ? Unit(2) : Unit(1)),
        other(otherFirst ? Unit(1) : Unit(2)) {
    UpdateSession::Options sessionOptions;
    sessionOptions.pressUpdate = true;
    session =
        std::make_unique<UpdateSession>(loop, link, log, dialog, results, seams, sessionOptions);
    link.SetEvents(session.get());
    first.Plug();
    if (otherAtMs == 0) {
      other.Plug();
    } else if (otherAtMs) {
      loop.CallAfter(std::chrono::milliseconds(*otherAtMs), [this] { other.Plug(); });
    }
    session->Start();
    outcome = session->Run();
  }

  std::string LogText() const {
    std::string text;
    for (const std::string& line : Log()) {
      text += line;
    }
    return text;
  }

  SimulatedAdapter& first;
  SimulatedAdapter& other;
  MemoryResultFile results;
  std::unique_ptr<UpdateSession> session;
  SessionOutcome outcome = SessionOutcome::kNoAnswer;
};

// Plug-in times of the other unit across a whole update of the first (small images, plan '3'):
// before the first scan, around the offer and the restart, while the first is away, as it comes
// back, during its erase and image, and after the end.
const std::vector<std::optional<std::uint32_t>> kOtherArrivals = {
    std::nullopt, 0,    1000,  2000,  2010,  2100,  2500,  3000,  3500,  4000,
    6000,         9000, 11000, 12500, 13000, 13500, 14000, 16000, 20000, 30000};

TEST(UnitBinding, OnlyTheUnitTheUpdateBeganWithIsWritten) {
  for (const char* otherMode : {"boot=1", "version=V308", "version=V309"}) {
    for (const bool otherFirst : {false, true}) {
      for (const std::optional<std::uint32_t>& at : kOtherArrivals) {
        SCOPED_TRACE(FormatText("other %s, %s in order, plugged at %d ms", otherMode,
                                otherFirst ? "first" : "second", at ? static_cast<int>(*at) : -1));
        const std::string options = FormatText("%u:%s", otherFirst ? 1U : 2U, otherMode);
        TwoUnits run(options, '3', otherFirst, at);

        // The other unit is only ever the one updated when it was the first match at the first
        // scan (2 s).
        const bool otherChosen = otherFirst && at && *at <= 2000;
        const SimulatedAdapter& chosen = otherChosen ? run.other : run.first;
        const SimulatedAdapter& spared = otherChosen ? run.first : run.other;
        EXPECT_EQ(test::UpdateWrites(spared), 0U);
        if (otherChosen && std::string(otherMode) == "version=V309") {
          EXPECT_EQ(run.outcome, SessionOutcome::kNothingToDo);
          EXPECT_EQ(test::UpdateWrites(chosen), 0U);
          continue;
        }
        EXPECT_EQ(run.outcome, SessionOutcome::kUpdated);
        // One in its boot loader is given its microcontroller's image alone.
        const bool restarted = chosen.requestCount(USBUID_ISP_EFM8_CMD_JUMP_ISP) != 0;
        EXPECT_TRUE(run.UnitHoldsImages(chosen, restarted ? '3' : '1'));
      }
    }
  }
}

// The case that first showed the fault: a unit left in its boot loader by an earlier update is
// listed first, the update begins on another; after that one's restart, the first match is the
// wrong unit.
TEST(UnitBinding, UnitInItsBootLoaderIsNotTakenForTheOneRestarting) {
  TwoUnits run("1:boot=1", '1', true, 3000);
  EXPECT_EQ(test::UpdateWrites(run.other), 0U);
  EXPECT_TRUE(run.other.inBootLoader());
  EXPECT_EQ(run.outcome, SessionOutcome::kUpdated);
  EXPECT_TRUE(run.UnitHoldsImages(run.first, '1'));
}

// Where the system names neither port nor serial, the returning unit is the one adapter that
// was not there when the update began; two such and nothing more is written to either.
TEST(UnitBinding, WithoutIdentityOnlyOneNewcomerIsAccepted) {
  struct Case {
    const char* name = nullptr;
    std::optional<std::uint32_t> otherAtMs;
    SessionOutcome outcome = SessionOutcome::kUpdated;
  };
  const Case cases[] = {
      {"OtherThereBeforeTheUpdate", 0, SessionOutcome::kUpdated},
      {"OtherArrivesWhileTheUnitIsAway", 3000, SessionOutcome::kUpdateFailed},
      {"NoOther", std::nullopt, SessionOutcome::kUpdated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoUnits run("identity=0,2:boot=1", '1', false, c.otherAtMs);
    EXPECT_EQ(test::UpdateWrites(run.other), 0U);
    EXPECT_EQ(run.outcome, c.outcome);
    if (c.outcome == SessionOutcome::kUpdated) {
      EXPECT_TRUE(run.UnitHoldsImages(run.first, '1'));
    } else {
      EXPECT_EQ(test::UpdateWrites(run.first), 1U);  // the restart only
      EXPECT_NE(run.LogText().find("cannot tell which one restarted"), std::string::npos);
      EXPECT_TRUE(run.dialog.button(ButtonId::kClose).enabled);
    }
  }
}

// The dialog keeps the first match and says that it is one of several.
TEST(UnitBinding, SeveralAttachedIsSaidOnce) {
  TwoUnits run("2:version=V309", '1', false, 0);
  const std::string text = run.LogText();
  const std::string line =
      "\r\n2 Pelorix adapters are connected. Only one is updated: the one at 1-1.\r\n";
  ASSERT_NE(text.find(line), std::string::npos);
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
  EXPECT_TRUE(run.UnitHoldsImages(run.first, '1'));
}

}  // namespace
}  // namespace quellmark
