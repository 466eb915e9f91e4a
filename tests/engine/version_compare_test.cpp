// Which adapter versions the bundle is offered to, and what the user is told.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/engine/engine_rig.h"

namespace quellmark {
namespace {

using Version = std::array<std::uint8_t, 4>;

// Compared with the log character for character, so the doubled apostrophes and the trailing \r\n
// have to match the engine's text exactly.
constexpr const char* kOffer = "Please click the ''Update'' button to continue.\r\n";
constexpr const char* kPdChip = "PD chip doesn't match up!\r\n";
constexpr const char* kUpToDate = "The Pelorix firmware does not need to be updated.\r\n";

// One comparison. A version is a letter followed by three digit bytes held as numbers, not
// characters: {'V', 3, 0, 9} is logged as V309.
struct VersionCase {
  const char* name;
  Version bundle;
  Version adapter;
  // The exact log, in order: the bundle's version, the adapter's version, then the one line that
  // gives the verdict.
  std::vector<std::string> log;
  bool offered;
  // Set only for the plain older adapter. The offers that involve an 'E' or 'L' letter leave the
  // bar alone.
  bool barToZero;
};

// The bundle's letter can override age: E309 is offered over V399 and L309 over V310, while X309
// is refused even for V308. An 'E' on either side still needs the same first digit. Digits are
// logged in hexadecimal without padding, so 0xFF appears as "ff"; read as signed it would be -1,
// and that adapter would wrongly look older than V309.
const VersionCase kCases[] = {
    {"SameVersionNotOffered",
     {'V', 3, 0, 9},
     {'V', 3, 0, 9},
     {"File version: V309\r\n", "Device version: V309\r\n", kUpToDate},
     false,
     false},
    {"OlderAdapterOffered",
     {'V', 3, 0, 9},
     {'V', 3, 0, 8},
     {"File version: V309\r\n", "Device version: V308\r\n", kOffer},
     true,
     true},
    {"NewerAdapterNotOffered",
     {'V', 3, 0, 9},
     {'V', 3, 1, 0},
     {"File version: V309\r\n", "Device version: V310\r\n", kUpToDate},
     false,
     false},
    {"OtherPdChipRefusedThoughOlder",
     {'V', 3, 0, 9},
     {'V', 4, 0, 9},
     {"File version: V309\r\n", "Device version: V409\r\n", kPdChip},
     false,
     false},
    {"EngineeringAdapterOtherPdChip",
     {'V', 3, 0, 9},
     {'E', 1, 0, 0},
     {"File version: V309\r\n", "Device version: E100\r\n", kPdChip},
     false,
     false},
    {"EngineeringAdapterOfferedWithoutBar",
     {'V', 3, 0, 9},
     {'E', 3, 0, 0},
     {"File version: V309\r\n", "Device version: E300\r\n", kOffer},
     true,
     false},
    {"EngineeringBundleOfferedOverNewer",
     {'E', 3, 0, 9},
     {'V', 3, 9, 9},
     {"File version: E309\r\n", "Device version: V399\r\n", kOffer},
     true,
     false},
    {"EngineeringBundleOtherPdChip",
     {'E', 2, 0, 9},
     {'V', 3, 0, 9},
     {"File version: E209\r\n", "Device version: V309\r\n", kPdChip},
     false,
     false},
    {"DowngradeBundleOffered",
     {'L', 3, 0, 9},
     {'V', 3, 1, 0},
     {"File version: L309\r\n", "Device version: V310\r\n", "Downgrade file version!\r\n"},
     true,
     false},
    {"UnknownBundleLetterRefused",
     {'X', 3, 0, 9},
     {'V', 3, 0, 8},
     {"File version: X309\r\n", "Device version: V308\r\n", "ISP file version error!\r\n"},
     false,
     false},
    // Digit bytes are taken unsigned: 0xFF counts 255, so this adapter is far ahead.
    {"DigitBytesAreUnsigned",
     {'V', 3, 0, 9},
     {'V', 3, 0xFF, 0},
     {"File version: V309\r\n", "Device version: V3ff0\r\n", kUpToDate},
     false,
     false},
};

TEST(CompareVersions, DecidesByTheFirstRuleThatApplies) {
  for (const VersionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    test::EngineRig rig;
    EXPECT_EQ(EngineTestAccess::CompareVersions(rig.engine, c.bundle, c.adapter), c.offered);
    EXPECT_EQ(rig.LogTexts(), c.log);
    // The verdicts that refuse an update are logged in the same black as the offers.
    for (const auto& entry : rig.log.entries) {
      EXPECT_EQ(entry.colour, kLogBlack);
    }
    // The list is exact, so any other call to the front end during the comparison fails the row
    // too.
    EXPECT_EQ(rig.ui.calls,
              c.barToZero ? std::vector<std::string>{"Bar 0"} : std::vector<std::string>{});
    // Comparing only decides and logs. Even when the result is an offer, nothing goes to the
    // adapter.
    EXPECT_TRUE(rig.link.calls.empty());
  }
}

}  // namespace
}  // namespace quellmark
