#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/isp_report.h"
#include "sim/sim_config.h"

namespace quellmark {
namespace {

struct GoodCase {
  const char* label;
  const char* text;
  std::function<void(SimConfig&)> expect;  // applied to the defaults
};

TEST(ParseSimOptions, AcceptedTextsSetExactlyTheirKnobs) {
  const GoodCase cases[] = {
      {"empty", "", [](SimConfig&) {}},
      {"version", "version=E210",
       [](SimConfig& c) {
         c.firmwareVersion = {'E', 2, 1, 0};
       }},
      {"boot", "boot=1", [](SimConfig& c) { c.startInBootLoader = true; }},
      {"ids", "pid=f401,bcd=0101",
       [](SimConfig& c) {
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
         c.corrupt = SimCorruption{SimTarget::kChip1, 77};
       }},
      {"corrupt image0", "corrupt=image0:1234",
       [](SimConfig& c) {
         c.corrupt = SimCorruption{SimTarget::kImage0, 1234};
       }},
      {"leave at command", "leave=chip1-verify",
       [](SimConfig& c) {
         c.leaveAt = SimPoint{SimPoint::Kind::kCommand, USBUID_ISP_EFM8_CMD_CHIP1_VERIFY,
                              SimTarget::kImage0, 0};
       }},
      {"leave and silent at slices", "leave=chip2:3,silent=image0:100",
       [](SimConfig& c) {
         c.leaveAt = SimPoint{SimPoint::Kind::kSlice, 0, SimTarget::kChip2, 3};
         c.silentAt = SimPoint{SimPoint::Kind::kSlice, 0, SimTarget::kImage0, 100};
       }},
      {"leave and come back", "leave=image0:100,back=3000",
       [](SimConfig& c) {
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
  };
  for (const auto& c : cases) {
    SimConfig expected;
    c.expect(expected);
    SimConfig parsed;
    EXPECT_EQ(ParseSimOptions(c.text, parsed), "") << c.label;
    EXPECT_TRUE(parsed == expected) << c.label;
  }
}

struct BadCase {
  const char* label;
  const char* text;
  const char* named;  // the message must name this
};

TEST(ParseSimOptions, RefusalsNameTheKeyAndLeaveTheConfigAlone) {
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
  };
  for (const auto& c : cases) {
    SimConfig config;
    config.latencyMs = 7;
    const std::string error = ParseSimOptions(c.text, config);
    EXPECT_NE(error.find(c.named), std::string::npos) << c.label << ": " << error;
    EXPECT_EQ(config.latencyMs, 7U) << c.label;
    EXPECT_FALSE(config.leaveAt) << c.label;
  }
}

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
    expected.unit = u + 1;
    expected.firmwareVersion = u == 1 ? std::array<std::uint8_t, 4>{'V', 3, 0, 9}
                                      : std::array<std::uint8_t, 4>{'V', 3, 0, 1};
    expected.startInBootLoader = u == 2;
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
  ASSERT_EQ(ParseSimUnits("boot=1,latency=5", units), "");
  ASSERT_EQ(units.size(), 1U);
  EXPECT_EQ(units[0], one);
}

TEST(ParseSimUnits, RefusalsNameTheUnitAndLeaveTheListAlone) {
  const BadCase cases[] = {
      {"no units", "units=0", "units=0"},
      {"too many units", "units=9", "units=9"},
      {"units per unit", "units=2,1:units=2", "units=2"},
      {"unit zero", "units=2,0:boot=1", "0:boot=1"},
      {"unit past the last", "units=2,3:boot=1", "3:boot"},
      {"unit not a number", "units=2,x:boot=1", "x:boot=1"},
      {"bad value of one unit", "units=2,2:boot=7", "unit 2: boot=7"},
      {"given twice for one unit", "units=2,2:boot=1,2:boot=0", "2:boot=0"},
      {"back without leave on one unit", "units=2,2:back=10", "unit 2: back=T needs leave"},
  };
  for (const BadCase& c : cases) {
    std::vector<SimConfig> units(1);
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

TEST(SimOptionsHelp, NamesEveryKey) {
  const std::string help = SimOptionsHelp();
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
