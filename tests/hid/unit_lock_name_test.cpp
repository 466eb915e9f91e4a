// The lock name a unit is excluded by: the same for every meeting of one unit, different for
// two units the system tells apart, one for all units it does not, and always fit for a
// Windows kernel object's name.
#include <gtest/gtest.h>

#include <string>

#include "hid/unit_identity.h"

namespace quellmark {
namespace {

const char* const kPortA = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
const char* const kPortB = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)";

struct PairCase {
  const char* label = "";
  HidUnitIdentity first;
  HidUnitIdentity second;
  bool sameLock = false;
};

TEST(UnitLockName, OneLockPerUnitTheSystemTellsApart) {
  const PairCase cases[] = {
      {"same port", {kPortA, ""}, {kPortA, ""}, true},
      // The boot loader may report no serial where the application did: the port decides.
      {"same port, serial only on one side", {kPortA, "PLX0001"}, {kPortA, ""}, true},
      {"other port", {kPortA, ""}, {kPortB, ""}, false},
      {"other port, same serial", {kPortA, "PLX0001"}, {kPortB, "PLX0001"}, false},
      {"same serial, no port", {"", "PLX0001"}, {"", "PLX0001"}, true},
      {"other serial, no port", {"", "PLX0001"}, {"", "PLX0002"}, false},
      {"a port path is not a serial of the same text", {"1-2", ""}, {"", "1-2"}, false},
      {"no identity on either side", {"", ""}, {"", ""}, true},
      {"no identity beside a known unit", {"", ""}, {kPortA, ""}, false},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(UnitLockName(c.first) == UnitLockName(c.second), c.sameLock) << c.label;
  }
}

TEST(UnitLockName, FitsAKernelObjectNameWhateverTheIdentityHolds) {
  const HidUnitIdentity identities[] = {
      {kPortA, ""},
      {"", std::string(1000, 'x') + "\\"},
      {"a\\b\\c", "\\\\?\\usb#vid_10c4"},
      {"", ""},
  };
  for (const HidUnitIdentity& identity : identities) {
    const std::string name = UnitLockName(identity);
    SCOPED_TRACE(name);
    EXPECT_EQ(name.find('\\'), std::string::npos);
    EXPECT_LE(name.size(), 64U);
    EXPECT_EQ(name.rfind("QuellmarkPelorixUnit-", 0), 0U);
  }
}

}  // namespace
}  // namespace quellmark
