/*
 * Holds the text options of the simulated adapter to their contract, from parsing to the question
 * whether a configured fault can fire at all. Tables of option texts go through ParseSimOptions
 * for one adapter or ParseSimUnits for a list, and the result is compared with a SimConfig built
 * by hand or with a piece of the error message; an empty message means accepted. The parsed
 * configs then go to CheckSimFaultsFire together with an update plan and the image lengths. Its
 * verdicts are first checked against a table and then against the slices and requests counted in
 * simulated updates, so a change in what an update sends shows up here.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/isp_report.h"
#include "sim/sim_config.h"
#include "tests/support/sim_run.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

// A row states only how its text departs from a default SimConfig. The whole struct is compared
// afterwards, so a knob that changes without being asked for fails the row as well.
struct GoodCase {
  const char* label;
  const char* text;
  std::function<void(SimConfig&)> expect;  // applied to the defaults
};

// Covers texts that must be taken, among them the empty one, zero values, the upper limits and a
// key numbered for unit 1 when there is only that unit.
TEST(ParseSimOptions, AcceptedTextsSetExactlyTheirKnobs) {
  const GoodCase cases[] = {
      {"empty", "", [](SimConfig&) {}},
      {"version", "version=E210",
       [](SimConfig& c) {
         // The letter is kept as a character but the digits as their values: E210 becomes 'E', 2,
         // 1, 0, not 'E', '2', '1', '0'.
         c.firmwareVersion = {'E', 2, 1, 0};
       }},
      {"boot", "boot=1", [](SimConfig& c) { c.startInBootLoader = true; }},
      {"ids", "pid=f401,bcd=0101",
       [](SimConfig& c) {
         // Both ids are read as four hex digits without a prefix, so bcd=0101 is 0x0101, which is
         // 257 and not 101.
         c.productId = 0xF401;
         c.versionNumber = 0x0101;
       }},
      {"chip faults", "erase-error=1,chip1-error=enable,chip1-busy=3",
       [](SimConfig& c) {
         c.eraseError = true;
         c.chip1Error = SimChip1Error::kEnable;
         c.chip1BusyCount = 3;
       }},
      {"chip1 prepare", "chip1-error=prepare",
       [](SimConfig& c) { c.chip1Error = SimChip1Error::kPrepare; }},
      {"corrupt image4", "corrupt=image4:77",
       [](SimConfig& c) {
         // The text names an image but the config names a target: image4 is stored as kChip1. The
         // number after the colon is a byte offset counted from 0, unlike slice numbers, which
         // start at 1.
         c.corrupt = SimCorruption{SimTarget::kChip1, 77};
       }},
      {"corrupt image0", "corrupt=image0:1234",
       [](SimConfig& c) {
         c.corrupt = SimCorruption{SimTarget::kImage0, 1234};
       }},
      {"leave at command", "leave=chip1-verify",
       [](SimConfig& c) {
         // A point at a command carries the command's code; the target and slice are fillers here,
         // kImage0 and 0.
         c.leaveAt = SimPoint{SimPoint::Kind::kCommand, USBUID_ISP_EFM8_CMD_CHIP1_VERIFY,
                              SimTarget::kImage0, 0};
       }},
      {"leave and silent at slices", "leave=chip2:3,silent=image0:100",
       [](SimConfig& c) {
         // A point at a slice is the reverse: the command code is 0, and the target and slice
         // number say where. chip2:3 is the third slice sent to chip 2.
         c.leaveAt = SimPoint{SimPoint::Kind::kSlice, 0, SimTarget::kChip2, 3};
         c.silentAt = SimPoint{SimPoint::Kind::kSlice, 0, SimTarget::kImage0, 100};
       }},
      {"leave and come back", "leave=image0:100,back=3000",
       [](SimConfig& c) {
         // back is a delay in milliseconds that makes sense only after a departure, so it is
         // accepted here beside leave and refused without it in the next table.
         c.leaveAt = SimPoint{SimPoint::Kind::kSlice, 0, SimTarget::kImage0, 100};
         c.backAfterMs = 3000;
       }},
      {"transfer faults", "read-fail=erase,read-fail-times=3,write-fail=chip2:7",
       [](SimConfig& c) {
         c.readFailAt =
             SimPoint{SimPoint::Kind::kCommand, USBUID_ISP_EFM8_CMD_ERASE, SimTarget::kImage0, 0};
         c.readFailTimes = 3;
         c.writeFailAt = SimPoint{SimPoint::Kind::kSlice, 0, SimTarget::kChip2, 7};
       }},
      {"reply faults", "wrong-code=checksum,short=status,duplicate=chip1:1",
       [](SimConfig& c) {
         c.wrongCodeAt = SimPoint{SimPoint::Kind::kCommand, USBUID_ISP_EFM8_CMD_CHECKSUM,
                                  SimTarget::kImage0, 0};
         c.shortAt = SimPoint{SimPoint::Kind::kCommand, USBUID_ISP_EFM8_CMD_DEVICE_STATUS,
                              SimTarget::kImage0, 0};
         c.duplicateAt = SimPoint{SimPoint::Kind::kSlice, 0, SimTarget::kChip1, 1};
       }},
      {"timing", "latency=0,rejoin=20",
       [](SimConfig& c) {
         c.latencyMs = 0;
         c.rejoinDelayMs = 20;
       }},
      {"plugged after start", "plug-after=2500", [](SimConfig& c) { c.plugAfterMs = 2500; }},
      {"plugged at start", "plug-after=0", [](SimConfig& c) { c.plugAfterMs = 0; }},
      {"counts at their limits", "read-fail=status,read-fail-times=100,chip1-busy=100000",
       [](SimConfig& c) {
         // The text spells out 100 and 100000 while the expectation uses the constants, so moving
         // a limit without changing this row fails the test. The refusal table holds the
         // neighbours, 101 and 100001.
         c.readFailAt = SimPoint{SimPoint::Kind::kCommand, USBUID_ISP_EFM8_CMD_DEVICE_STATUS,
                                 SimTarget::kImage0, 0};
         c.readFailTimes = kMaxSimReadFails;
         c.chip1BusyCount = kMaxSimChip1Busy;
       }},
      {"the one unit numbered", "1:boot=1", [](SimConfig& c) { c.startInBootLoader = true; }},
  };
  for (const auto& c : cases) {
    // Two configs start from the same defaults: the row's function edits one, the parser fills the
    // other, and they must end up equal.
    SimConfig expected;
    c.expect(expected);
    SimConfig parsed;
    EXPECT_EQ(ParseSimOptions(c.text, parsed), "") << c.label;
    EXPECT_TRUE(parsed == expected) << c.label;
  }
}

// Serves the refusal tests of both parsers. Only a fragment of the message is looked for, so the
// wording around it may change as long as the user still learns which key or value was wrong.
struct BadCase {
  const char* label;
  const char* text;
  const char* named;  // the message must name this
};

TEST(ParseSimOptions, RefusalsNameTheKeyAndLeaveTheConfigAlone) {
  // Texts that are wrong in form, in range or in combination. latency=4294967296 is 2^32, one more
  // than 32 unsigned bits hold, so a parser that let it wrap would take it for 0 and accept it.
  const BadCase cases[] = {
      {"unknown key", "speed=3", "'speed'"},
      {"no value", "boot", "'boot'"},
      {"no key", "=1", "'=1'"},
      {"empty item", ",boot=1", "KEY=VALUE"},
      {"trailing comma", "boot=1,", "comma"},
      {"given twice", "boot=1,boot=0", "'boot'"},
      {"version too short", "version=V30", "version=V30"},
      {"version without letter", "version=3308", "version=3308"},
      {"version with letter digit", "version=V3a8", "version=V3a8"},
      {"flag not 0 or 1", "boot=2", "boot=2"},
      {"pid three digits", "pid=f40", "pid=f40"},
      {"pid five digits", "pid=f4011", "pid=f4011"},
      {"bcd not hex", "bcd=01g1", "bcd=01g1"},
      {"chip1 error unknown", "chip1-error=verify", "chip1-error=verify"},
      {"busy negative", "chip1-busy=-1", "chip1-busy=-1"},
      {"latency overflow", "latency=4294967296", "latency=4294967296"},
      {"rejoin empty", "rejoin=", "rejoin="},
      {"plug-after negative", "plug-after=-1", "plug-after=-1"},
      {"corrupt other image", "corrupt=image2:5", "corrupt=image2:5"},
      {"corrupt without offset", "corrupt=image0", "corrupt=image0"},
      {"corrupt offset not a number", "corrupt=image0:x", "corrupt=image0:x"},
      {"slice zero", "leave=image0:0", "leave=image0:0"},
      {"unknown point", "silent=flash", "silent=flash"},
      {"unknown slice target", "leave=image4:2", "leave=image4:2"},
      {"bad among good", "latency=5,leave=chip3:1", "leave=chip3:1"},
      {"back without leave", "back=100", "back=T needs leave"},
      {"back not a number", "leave=erase,back=soon", "back=soon"},
      {"read fails zero times", "read-fail=erase,read-fail-times=0", "read-fail-times=0"},
      {"read fail times alone", "read-fail-times=2", "needs read-fail"},
      {"fault at an unknown point", "duplicate=image3:1", "duplicate=image3:1"},
      {"write fault without point", "write-fail=", "write-fail="},
      // Each failed read is queued on the bus: four billion of them filled memory.
      {"read fails past the limit", "read-fail=erase,read-fail-times=101", "from 1 to 100"},
      {"read fails without end", "read-fail=erase,read-fail-times=4294967295",
       "read-fail-times=4294967295: expected a whole number from 1 to 100"},
      {"chip 1 busy past the limit", "chip1-busy=100001",
       "chip1-busy=100001: expected a whole number from 0 to 100000"},
      {"several units", "units=2", "units=2"},
  };
  for (const auto& c : cases) {
    SimConfig config;
    // A marker value that a refused text must not disturb. The row "bad among good" sets latency=5
    // before its bad leave, so a parser that wrote each key as it read it would leave 5 here
    // instead of 7.
    config.latencyMs = 7;
    const std::string error = ParseSimOptions(c.text, config);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.label << ": " << error;
    EXPECT_EQ(config.latencyMs, 7U) << c.label;
    // Catches the same half-done parse through another knob: in leave=erase,back=soon the leave is
    // valid by itself, yet it must not be stored once back is refused.
    EXPECT_FALSE(config.leaveAt) << c.label;
  }
}

// The numbered version for unit 2 stands before the unnumbered one on purpose: a numbered key must
// win by being numbered, not by coming later in the text.
TEST(ParseSimUnits, UnnumberedKeysGoToEveryUnitNumberedOnesWin) {
  std::vector<SimConfig> units;
  ASSERT_EQ(ParseSimUnits("units=3,2:version=V309,version=V301,3:boot=1,leave=erase,"
                          "3:corrupt=image0:7,serial=PX9",
                          units),
            "");
  ASSERT_EQ(units.size(), 3U);
  for (std::uint32_t u = 0; u < 3; ++u) {
    SCOPED_TRACE(u + 1);
    SimConfig expected;
    // The index u counts from 0 and units from 1, so u == 1 is unit 2 with V309 and u == 2 is unit
    // 3, the one that starts in its boot loader and has a corrupt byte.
    expected.unit = u + 1;
    expected.firmwareVersion = u == 1 ? std::array<std::uint8_t, 4>{'V', 3, 0, 9}
                                      : std::array<std::uint8_t, 4>{'V', 3, 0, 1};
    expected.startInBootLoader = u == 2;
    // The unnumbered leave=erase reaches each of the three units, and so does serial=PX9 although
    // it comes last, after keys meant for unit 3.
    expected.leaveAt = SimPoint{SimPoint::Kind::kCommand, USBUID_ISP_EFM8_CMD_ERASE};
    if (u == 2) {
      expected.corrupt = SimCorruption{SimTarget::kImage0, 7};
    }
    expected.serial = "PX9";
    EXPECT_EQ(units[u], expected);
  }

  // Without units=, the list is the one adapter ParseSimOptions describes.
  SimConfig one;
  ASSERT_EQ(ParseSimOptions("boot=1,latency=5", one), "");
  // The list still holds the three units from above, so the size of 1 also shows that a successful
  // parse replaces the list instead of adding to it.
  ASSERT_EQ(ParseSimUnits("boot=1,latency=5", units), "");
  ASSERT_EQ(units.size(), 1U);
  EXPECT_EQ(units[0], one);
}

// Errors in one unit's value carry the prefix "unit 2:", so that the user can tell which of
// several adapters the complaint is about. A bad unit number is shown as it was typed.
TEST(ParseSimUnits, RefusalsNameTheUnitAndLeaveTheListAlone) {
  const BadCase cases[] = {
      {"no units", "units=0", "units=0"},
      {"too many units", "units=9", "units=9"},
      {"units per unit", "units=2,1:units=2", "units=2"},
      {"unit zero", "units=2,0:boot=1", "0:boot=1"},
      {"unit past the last", "units=2,3:boot=1", "3:boot"},
      {"unit not a number", "units=2,x:boot=1", "x:boot=1"},
      {"bad value of one unit", "units=2,2:boot=7", "unit 2: boot=7"},
      {"given twice for one unit", "units=2,2:boot=1,2:boot=0", "'2:boot' is given twice"},
      {"back without leave on one unit", "units=2,2:back=10", "unit 2: back=T needs leave"},
  };
  for (const BadCase& c : cases) {
    std::vector<SimConfig> units(1);
    // The list goes in with one marked unit. A parser that resized it to units=2 before finding
    // the bad key would fail the size check, and one that overwrote the unit would lose the 77.
    units[0].latencyMs = 77;
    const std::string error = ParseSimUnits(c.text, units);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.label << ": " << error;
    ASSERT_EQ(units.size(), 1U) << c.label;
    EXPECT_EQ(units[0].latencyMs, 77U) << c.label;
  }
  // One key for one unit and the same key for all is not a repetition.
  std::vector<SimConfig> units;
  EXPECT_EQ(ParseSimUnits("units=2,boot=1,2:boot=0", units), "");
}

// replay=FILE makes one adapter per unit the recording holds, each playing its own; the units
// are the recording's to say, and a file that is not a recording is refused with its reason. The
// file's name holds commas, as a name may.
TEST(ParseSimUnits, AReplayHasTheRecordingsUnits) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "quellmark-sim,config,replay.txt";
  // 128 hex digits spell 64 bytes, one whole report of zeros for each record line.
  const std::string hex(128, '0');
  // The stream is a temporary, so it is closed, and its contents are written out, at the end of
  // this statement. A named stream still open below could leave the parser with a partly written
  // file.
  std::ofstream(path, std::ios::binary)
      << FormatRecordingHeader({"q", "unknown", '1', "s"}) << "0 1-1 out " << hex << "\n"
      << "1 1-2 out " << hex << "\nend 2\n";
  const std::string file = path.string();
  std::vector<SimConfig> units;
  // Another key follows a file name that itself holds commas, so the parser cannot simply cut at
  // the first comma, nor take the rest of the text as the name. The check that latencyMs is 0
  // shows that the key was recognised.
  ASSERT_EQ(ParseSimUnits("replay=" + file + ",latency=0", units), "");
  ASSERT_EQ(units.size(), 2U);
  for (std::size_t u = 0; u < units.size(); ++u) {
    ASSERT_NE(units[u].replay, nullptr);
    // replayUnit is the position within the recording, from 0, while unit is the number shown to
    // the user, from 1.
    EXPECT_EQ(units[u].replayUnit, u);
    EXPECT_EQ(units[u].unit, u + 1);
    EXPECT_EQ(units[u].latencyMs, 0U);
  }
  // The texts contain the path, which is known only at run time, so they are strings here and not
  // the literals of BadCase.
  const struct {
    const char* label;
    std::string text;
    const char* named;
  } cases[] = {
      {"units given too", "replay=" + file + ",units=2", "units=N: a replay has the units"},
      {"for one unit", "2:replay=" + file, "give it without a unit"},
      {"no such file", "replay=" + file + ".none", "cannot read it"},
  };
  for (const auto& c : cases) {
    std::vector<SimConfig> left(1);
    const std::string error = ParseSimUnits(c.text, left);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.label << ": " << error;
    EXPECT_EQ(left.size(), 1U) << c.label;
  }
  std::filesystem::remove(path);
}

// Images 0 to 4 of the bundle the checks below carry: image 0 in 34 slices, chip 2's two
// files in 11 and 21, chip 1's in 36 (seven whole pages of five, and one of 8 bytes).
constexpr std::array<std::uint32_t, 5> kLengths = {2000, 600, 1200, 0, 1800};

// The plan decides what an update writes: '1' image 0 only, '2' chip 2 and image 0, '3' chip 1 and
// image 0. The same fault can thus be reachable under one plan and refused under another.
struct ReachCase {
  const char* label;
  char plan;
  const char* text;
  const char* named;  // refused: the message must name this; empty: accepted
};

TEST(CheckSimFaultsFire, RefusesFaultsTheCarriedUpdateNeverReaches) {
  // Many rows come in pairs, the last place an update reaches and the first it does not. The slice
  // counts fit 59 bytes a slice: 2000 bytes take 34. Chip 2's files are cut separately but
  // numbered in one run, so its last slice is 11 + 21 = 32. Chip 1 is cut page by page, 7 * 5 + 1
  // = 36, where 1800 bytes in one piece would take 31.
  const ReachCase cases[] = {
      {"last image 0 slice", '1', "leave=image0:34", ""},
      {"past the last image 0 slice", '1', "leave=image0:35",
       "leave=image0:35: never reached: the update sends image 0 34 slices"},
      {"last chip 2 slice, file 2", '2', "short=chip2:32", ""},
      {"past the last chip 2 slice", '2', "silent=chip2:33", "sends chip 2 (images 1 and 2) 32"},
      {"last chip 1 slice", '3', "read-fail=chip1:36", ""},
      {"past the last chip 1 slice", '3', "duplicate=chip1:37", "duplicate=chip1:37"},
      {"last byte of image 0", '2', "corrupt=image0:1999", ""},
      {"past image 0", '1', "corrupt=image0:2000", "corrupt=image0:2000: never reached: image 0"},
      {"last byte of image 4", '3', "corrupt=image4:1799,chip1-busy=3,chip1-error=enable", ""},
      {"past image 4", '3', "corrupt=image4:1800", "image 4 is 1800 bytes"},
      {"chip 1 slice, plan 1", '1', "leave=chip1:1",
       "leave=chip1:1: never reached: the carried firmware writes image 0 only"},
      {"chip 2 slice, plan 3", '3', "write-fail=chip2:1", "writes chip 1 and image 0"},
      {"chip 1 step, plan 2", '2', "wrong-code=chip1-verify", "writes chip 2 and image 0"},
      {"chip 2 start, plan 1", '1', "leave=chip2-start", "leave=chip2-start: never reached"},
      {"image 4 corrupt, plan 2", '2', "corrupt=image4:0", "corrupt=image4:0: never reached"},
      {"chip 1 error, plan 1", '1', "chip1-error=prepare", "chip1-error=prepare: never reached"},
      {"chip 1 busy, plan 2", '2', "chip1-busy=3", "chip1-busy=3: never reached"},
      {"an unknown plan runs as 1", '7', "leave=chip1-prepare", "writes image 0 only"},
      {"chips, from the boot loader", '3', "boot=1,leave=chip1:1",
       "an adapter that starts in its boot loader gets image 0 only"},
      {"jump, from the boot loader", '1', "boot=1,write-fail=jump-isp",
       "boot loader is sent no jump-isp"},
      {"image 0, from the boot loader", '3', "boot=1,leave=image0:34,corrupt=image0:0", ""},
      {"leaving at the jump", '1', "leave=jump-isp,write-fail=jump-isp", ""},
      {"an answer to the jump", '1', "short=jump-isp", "restarts at jump-isp and answers nothing"},
      {"reads of the jump's answer", '2', "read-fail=jump-isp", "read-fail=jump-isp"},
      {"one unit of several", '1', "units=2,2:leave=image0:35", "unit 2: leave=image0:35"},
  };
  for (const ReachCase& c : cases) {
    std::vector<SimConfig> units;
    // The text must parse first. Without this a row could pass on a message from the parser and
    // say nothing about reachability.
    ASSERT_EQ(ParseSimUnits(c.text, units), "") << c.label;
    const std::string error = CheckSimFaultsFire(units, c.plan, kLengths);
    if (*c.named == '\0') {
      EXPECT_EQ(error, "") << c.label;
    } else {
      EXPECT_NE(error.find(c.named), std::string::npos) << c.label << ": " << error;
      // The refusal must stay a single line of text.
      EXPECT_EQ(error.find('\n'), std::string::npos) << c.label;
    }
  }
}

// A whole update from a bundle of `plan` with images of `lengths`, on the adapter `simOptions`
// describes; what reached the adapter is what a fault can be put at.
struct UpdateRun : test::SimSetup {
  // Runs the whole update inside the constructor, so a finished object is ready to be asked for
  // its outcome and counts. The steps depend on their order: lengths, then bundle, then session,
  // then listener, then plugging in.
  UpdateRun(const std::string& simOptions, char plan, const std::array<std::uint32_t, 5>& lengths)
      : SimSetup(simOptions, plan, true) {
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      // Only bytes added by the resize are 0x11; those an image already has are kept. The check
      // depends on the lengths, not on the contents.
      fx.images[i].resize(lengths[i], 0x11);
    }
    // The bundle is built only now, because bytes taken before the resize would carry images of
    // other lengths.
    exe = fx.Bytes();
    UpdateSession::Options options;
    // Nobody is there to answer an offer, so the update is pressed for in advance.
    options.pressUpdate = true;
    session = std::make_unique<UpdateSession>(loop, link, log, dialog, results, seams, options);
    // The session listens before the adapter is plugged in, so the arrival cannot come while the
    // link has nobody to tell.
    link.SetEvents(session.get());
    adapter->Plug();
    session->Start();
    outcome = session->Run();
  }
  // Declared ahead of the session that is given it, so it is destroyed after the session.
  test::MemoryResultFile results;
  std::unique_ptr<UpdateSession> session;
  SessionOutcome outcome = SessionOutcome::kNoAnswer;
};

// The check's idea of an update against one: every slice and command the update sent stays
// accepted, and the slice after each target's last is refused.
TEST(CheckSimFaultsFire, AgreesWithWhatAnUpdateSends) {
  struct Row {
    const char* options;
    char plan;
    std::array<std::uint32_t, 5> lengths;
  };
  // The last lengths vary around the slice and page edges. Image 4 of 7 * 256 + 240 bytes takes 7
  // * 5 + 5 = 40 slices. In the row with 59 and 256, image 0 fits exactly one slice and image 4 is
  // exactly one page, five slices with no partial page after it.
  const Row rows[] = {
      {"", '1', kLengths},
      {"", '2', kLengths},
      {"", '3', kLengths},
      // Chip 1's last page of 240 bytes takes five slices, one past four full ones.
      {"", '3', {2000, 600, 1200, 0, 7 * 256 + 240}},
      {"", '3', {59, 600, 1200, 0, 256}},
      {"boot=1", '2', kLengths},
      {"boot=1", '3', kLengths},
  };
  // Slices are compared through their own counts further down; these are the requests that a fault
  // can name as a command.
  const std::uint8_t commands[] = {
      USBUID_ISP_EFM8_CMD_IMAGE_INFO,    USBUID_ISP_EFM8_CMD_JUMP_ISP,
      USBUID_ISP_EFM8_CMD_ERASE,         USBUID_ISP_EFM8_CMD_CHECKSUM,
      USBUID_ISP_EFM8_CMD_DEVICE_STATUS, USBUID_ISP_EFM8_CMD_DEVICE_VERSION,
      USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, USBUID_ISP_EFM8_CMD_CHIP1_ENABLE,
      USBUID_ISP_EFM8_CMD_CHIP1_ERASE,   USBUID_ISP_EFM8_CMD_CHIP1_VERIFY,
      USBUID_ISP_EFM8_CMD_CHIP1_END,     USBUID_ISP_EFM8_CMD_CHIP2_START,
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "plan " << row.plan << " " << row.options << " image 4 of " << row.lengths[4]);
    const UpdateRun run(row.options, row.plan, row.lengths);
    // An update that stopped early would leave counts too low, and the comparison below would then
    // blame the check for it.
    ASSERT_EQ(run.outcome, SessionOutcome::kUpdated);
    // From the boot loader only the microcontroller's image is written, whatever the plan.
    const bool boot = std::string(row.options) == "boot=1";
    ASSERT_TRUE(run.FlashHoldsImages(boot ? '1' : row.plan));
    // A copy of the run's own config, so that boot=1 stays in force while the fault is moved
    // about.
    SimConfig config = run.config;
    // Each call overwrites the one leaveAt, so points are judged one at a time. The result is the
    // message, empty when the point is accepted.
    const auto check = [&](const SimPoint& point) {
      config.leaveAt = point;
      return CheckSimFaultsFire({config}, row.plan, row.lengths);
    };
    for (const SimTarget target : {SimTarget::kImage0, SimTarget::kChip1, SimTarget::kChip2}) {
      const std::uint32_t sent = run.adapter->sliceCount(target);
      // A target that was sent nothing has no last slice to accept. Only the refusal below applies
      // then, and it is asked of slice 1: under plan 1, for example, chip1:1 must be refused.
      if (sent > 0) {
        EXPECT_EQ(check({SimPoint::Kind::kSlice, 0, target, sent}), "") << sent;
      }
      EXPECT_NE(check({SimPoint::Kind::kSlice, 0, target, sent + 1}), "") << sent;
    }
    for (const std::uint8_t command : commands) {
      const bool sent = run.adapter->requestCount(command) > 0;
      // Not sent to an adapter found in its boot loader, but left accepted: no harm is done by
      // a fault that might fire, only by one that cannot.
      if (!sent && command == USBUID_ISP_EFM8_CMD_DEVICE_VERSION) {
        continue;
      }
      // Compares both ways at once: a command that was sent must be accepted, one that was not
      // must be refused. The cast makes the code print as a number, since an 8-bit value would be
      // streamed as a character.
      EXPECT_EQ(check({SimPoint::Kind::kCommand, command}).empty(), sent) << unsigned{command};
    }
  }
}

TEST(SimOptionsHelp, NamesEveryKey) {
  const std::string help = SimOptionsHelp();
  // The equals sign is part of what is looked for, so that "read-fail=" is not satisfied by the
  // help for "read-fail-times=".
  for (const char* key : {"version=",         "boot=",        "pid=",        "bcd=",
                          "erase-error=",     "chip1-error=", "chip1-busy=", "corrupt=",
                          "leave=",           "back=",        "silent=",     "read-fail=",
                          "read-fail-times=", "write-fail=",  "wrong-code=", "short=",
                          "duplicate=",       "latency=",     "rejoin=",     "plug-after=",
                          "serial=",          "identity="}) {
    EXPECT_NE(help.find(key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace quellmark
