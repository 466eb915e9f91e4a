// What tells one unit from another across its restart: a usable serial, and the rule that a
// unit is the bound one only where both know a part and every part both know agrees.
#include "hid/unit_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellmark {
namespace {

TEST(UnitIdentity, PlaceholderSerialsTellNothing) {
  struct Row {
    const char* serial;
    const char* usable;
  };
  const std::vector<Row> rows = {
      {"", ""},         {"0000", ""},
      {"FFFFFFFF", ""}, {"        ", ""},
      {"7", ""},        {"aaaa", ""},
      {"PX7", "PX7"},   {"0001", "0001"},
      {"A0A0", "A0A0"}, {"00000000000F", "00000000000F"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UsableSerial(row.serial), row.usable) << "[" << row.serial << "]";
  }
}

TEST(UnitIdentity, TheBoundUnitIsTheOneEveryKnownPartAgreesOn) {
  struct Row {
    const char* name;
    HidUnitIdentity bound;
    HidUnitIdentity candidate;
    bool same;
  };
  const std::vector<Row> rows = {
      {"same port, no serials", {"1-2", ""}, {"1-2", ""}, true},
      {"same port and serial", {"1-2", "PX7"}, {"1-2", "PX7"}, true},
      // The boot loader often reports no serial: the port alone decides.
      {"boot loader without a serial", {"1-2", "PX7"}, {"1-2", ""}, true},
      {"another port", {"1-2", "PX7"}, {"1-3", "PX7"}, false},
      {"another serial on the same port", {"1-2", "PX7"}, {"1-2", "PX8"}, false},
      {"serial only, the same", {"", "PX7"}, {"", "PX7"}, true},
      {"nothing in common known", {"1-2", ""}, {"", "PX7"}, false},
      {"a candidate that cannot be read", {"1-2", "PX7"}, {"", ""}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SameUnit(row.bound, row.candidate), row.same) << row.name;
  }
}

}  // namespace
}  // namespace quellmark
