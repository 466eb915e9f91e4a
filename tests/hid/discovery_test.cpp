// Which interface the discovery walk selects, what it leaves in the link's state and which
// handles it opens, keeps and retires.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/model_names.h"
#include "hid/hid_discovery.h"
#include "tests/hid/fake_hid_backend.h"

namespace quellmark {
namespace {

using test::FakeHidBackend;
using test::FakeInterface;

// Runs HidDiscovery over a fake bus and checks the result of OpenHidDevice, the HidLinkState it
// fills and the log of opens and closes. A walk queries the listed interfaces in turn, closes each
// query handle, and only then opens the selected path for reading and for writing. The builders
// start from an interface that matches and spoil one property, so a table row shows which property
// decided. State carries over between walks: earlier handles are retired only when a new match is
// found, and a held unit restricts the choice until ReleaseUnit.
constexpr std::uint16_t kVendor = 0x10C4;
constexpr std::uint16_t kProduct = 0xF402;
constexpr std::uint16_t kVersion = 0x0100;

// The defaults of FakeInterface already match kVendor, kProduct and kVersion as well as the
// expected usage and 64-byte reports, so the path alone makes a selectable adapter.
FakeInterface Adapter(std::string path) {
  FakeInterface i;
  i.path = std::move(path);
  return i;
}

FakeInterface WithAttributes(std::string path, std::uint16_t vendorId, std::uint16_t productId,
                             std::uint16_t versionNumber = kVersion) {
  FakeInterface i = Adapter(std::move(path));
  i.attributes = HidAttributes{vendorId, productId, versionNumber};
  return i;
}

FakeInterface WithCaps(std::string path, HidCapabilities caps) {
  FakeInterface i = Adapter(std::move(path));
  i.caps = caps;
  return i;
}

// Takes a pointer to one of the bool members, so the same helper can make the query, read or write
// open fail.
FakeInterface Failing(std::string path, bool FakeInterface::*opens) {
  FakeInterface i = Adapter(std::move(path));
  i.*opens = false;
  return i;
}

// The query open still succeeds, so discovery selects this interface and then gets neither handle.
FakeInterface Unopenable(std::string path) {
  FakeInterface i = Failing(std::move(path), &FakeInterface::readOpens);
  i.writeOpens = false;
  return i;
}

// The query handle opens but yields no attributes, so the walk has to close that handle even
// though it learns nothing from it.
FakeInterface NoAttributes(std::string path) {
  FakeInterface i = Adapter(std::move(path));
  i.attributes = std::nullopt;
  return i;
}

// The attributes still match, so the interface is dropped only at the capabilities step.
FakeInterface NoCaps(std::string path) {
  FakeInterface i = Adapter(std::move(path));
  i.caps = std::nullopt;
  return i;
}

// The log of a selected interface that is the last one walked; if others follow, their queries
// come before "read" and "write". The fake logs an attempt before deciding whether it succeeds, so
// this list also fits the cases whose opens fail.
std::vector<std::string> Opened(const std::string& path) {
  return {"query " + path, "close query " + path, "read " + path, "write " + path};
}

// Also the first half of what a match logs: the query handle is closed before anything else is
// opened.
std::vector<std::string> Skipped(const std::string& path) {
  return {"query " + path, "close query " + path};
}

std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// What a walk leaves behind.
struct Outcome {
  int result;
  std::string devicePath;
  bool readOpen;
  bool writeOpen;
  bool vendorSeen;
  std::uint16_t otherProductId;
  std::uint16_t inputReportLength;
  std::uint16_t outputReportLength;
};

// 0x3305 is what otherProductId holds after a walk from a fresh state that met no other product of
// the vendor. A selection does not reset a value found on the way, as MatchAfterOtherProduct shows
// with 0xF503.
Outcome Selected(std::string path, std::uint16_t otherProductId = 0x3305) {
  return {1, std::move(path), true, true, true, otherProductId, 64, 64};
}

// Without a match from a fresh state the path stays empty and the lengths stay 0, even if the
// vendor was seen.
Outcome NotSelected(bool vendorSeen, std::uint16_t otherProductId = 0x3305) {
  return {0, "", false, false, vendorSeen, otherProductId, 0, 0};
}

// One walk from a fresh state.
struct WalkCase {
  const char* name;
  bool listAvailable;
  std::vector<FakeInterface> interfaces;
  Outcome outcome;
  // Compared with the complete log, so an additional open or a different order fails the case.
  std::vector<std::string> calls;
};

// Clears one expected flag but leaves result at 1: a failed read or write open does not undo the
// selection.
Outcome Without(Outcome o, bool Outcome::*open) {
  o.*open = false;
  return o;
}

Outcome WithLengths(Outcome o, std::uint16_t input, std::uint16_t output) {
  o.inputReportLength = input;
  o.outputReportLength = output;
  return o;
}

// A match needs the vendor, product and version numbers, then usage page 0xFF00 with usage 0x0002,
// and reports of at most 64 bytes each way. Lengths 33 and 9 are accepted and stored as they are,
// while 65 in either direction rules the interface out. vendorSeen is never taken back by a later
// interface, and of several other products the last one listed is remembered: 0xF503 followed by
// 0xF606 leaves 0xF606.
const std::vector<WalkCase> kWalks = {
    {"NoInterface", true, {}, NotSelected(false), {}},
    {"NoInterfaceSet", false, {Adapter("a")}, NotSelected(false), {}},
    {"AdapterAlone", true, {Adapter("a")}, Selected("a"), Opened("a")},
    {"ShorterReportsAreStored",
     true,
     {WithCaps("a", {0xFF00, 0x0002, 33, 9})},
     WithLengths(Selected("a"), 33, 9),
     Opened("a")},
    {"WrongVersionNumberSkipped",
     true,
     {WithAttributes("a", kVendor, kProduct, 0x0101), Adapter("b")},
     Selected("b"),
     Concat({Skipped("a"), Opened("b")})},
    {"RightUsagePageWrongUsageSkipped",
     true,
     {WithCaps("a", {0xFF00, 0x0001, 64, 64}), Adapter("b")},
     Selected("b"),
     Concat({Skipped("a"), Opened("b")})},
    {"WrongUsagePageSkipped",
     true,
     {WithCaps("a", {0xFF01, 0x0002, 64, 64})},
     NotSelected(true),
     Skipped("a")},
    // The second is counted (so the user hears that there are two) but never opened.
    {"TwoMatchesFirstOpenedSecondOnlyQueried",
     true,
     {Adapter("a"), Adapter("b")},
     Selected("a"),
     Concat({Skipped("a"), Skipped("b"), {"read a", "write a"}})},
    {"OnlyAnotherProductOfTheVendor",
     true,
     {WithAttributes("a", kVendor, 0xF503)},
     NotSelected(true, 0xF503),
     Skipped("a")},
    {"LastOtherProductIdWins",
     true,
     {WithAttributes("a", kVendor, 0xF503), WithAttributes("b", kVendor, 0xF606)},
     NotSelected(true, 0xF606),
     Concat({Skipped("a"), Skipped("b")})},
    // Windows lists other vendors' interfaces (a keyboard, Wine's virtual ones) after the
    // adapter as readily as before it.
    {"LaterOtherVendorKeepsVendorSeen",
     true,
     {WithAttributes("a", kVendor, 0xF503), WithAttributes("b", 0x046D, kProduct)},
     NotSelected(true, 0xF503),
     Concat({Skipped("a"), Skipped("b")})},
    {"VendorMatchAfterOtherVendor",
     true,
     {WithAttributes("a", 0x046D, kProduct), WithAttributes("b", kVendor, 0xF503)},
     NotSelected(true, 0xF503),
     Concat({Skipped("a"), Skipped("b")})},
    {"OtherVendorOnly",
     true,
     {WithAttributes("a", 0x046D, kProduct)},
     NotSelected(false),
     Skipped("a")},
    {"MatchAfterOtherProduct",
     true,
     {WithAttributes("a", kVendor, 0xF503), Adapter("b")},
     Selected("b", 0xF503),
     Concat({Skipped("a"), Opened("b")})},
    {"WriteOpenFailsStillSelected",
     true,
     {Failing("a", &FakeInterface::writeOpens)},
     Without(Selected("a"), &Outcome::writeOpen),
     Opened("a")},
    {"ReadOpenFailsStillSelected",
     true,
     {Failing("a", &FakeInterface::readOpens)},
     Without(Selected("a"), &Outcome::readOpen),
     Opened("a")},
    {"QueryOpenFailureSkipped",
     true,
     {Failing("a", &FakeInterface::queryOpens), Adapter("b")},
     Selected("b"),
     Concat({{"query a"}, Opened("b")})},
    {"AttributesFailureSkippedLeavesVendorSeen",
     true,
     {WithAttributes("a", kVendor, 0xF503), NoAttributes("b")},
     NotSelected(true, 0xF503),
     Concat({Skipped("a"), Skipped("b")})},
    {"CapabilitiesFailureSkipped",
     true,
     {NoCaps("a"), Adapter("b")},
     Selected("b"),
     Concat({Skipped("a"), Opened("b")})},
    {"InputReportAbove64NotSelected",
     true,
     {WithCaps("a", {0xFF00, 0x0002, 65, 64}), Adapter("b")},
     Selected("b"),
     Concat({Skipped("a"), Opened("b")})},
    {"OutputReportAbove64NotSelected",
     true,
     {WithCaps("a", {0xFF00, 0x0002, 64, 65})},
     NotSelected(true),
     Skipped("a")},
};

TEST(Discovery, WalkSelectsOpensAndRecords) {
  for (const WalkCase& c : kWalks) {
    SCOPED_TRACE(c.name);
    FakeHidBackend bus;
    bus.interfaces = c.interfaces;
    bus.listAvailable = c.listAvailable;
    HidLinkState state;
    HidDiscovery discovery(bus, state);

    EXPECT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), c.outcome.result);

    const Outcome& o = c.outcome;
    EXPECT_EQ(state.deviceFound, o.result == 1);
    EXPECT_EQ(state.devicePath, o.devicePath);
    EXPECT_EQ(state.readOpen, o.readOpen);
    EXPECT_EQ(state.writeOpen, o.writeOpen);
    EXPECT_EQ(state.vendorSeen, o.vendorSeen);
    EXPECT_EQ(state.otherProductId, o.otherProductId);
    EXPECT_EQ(state.inputReportLength, o.inputReportLength);
    EXPECT_EQ(state.outputReportLength, o.outputReportLength);
    EXPECT_EQ(bus.calls, c.calls);
    // Query handles must be gone when the walk returns, whichever step rejected the interface.
    EXPECT_EQ(bus.openQueries, 0);
    // Counts real handles against the flags: with a failed write open one handle remains, with
    // both open there are two.
    EXPECT_EQ(bus.openHandles, (o.readOpen ? 1 : 0) + (o.writeOpen ? 1 : 0));
    // The accessors must agree with the flags, giving null exactly where an open failed.
    EXPECT_EQ(discovery.readHandle() != nullptr, o.readOpen);
    EXPECT_EQ(discovery.writeHandle() != nullptr, o.writeOpen);
  }
}

// An empty string in the identity means that this part is unknown; it is not a value to compare.
FakeInterface Unit(std::string path, HidUnitIdentity identity) {
  FakeInterface i = Adapter(std::move(path));
  i.identity = std::move(identity);
  return i;
}

// A unit held across its restart: the walk that selected it, then the bus as it is when the
// unit may be back (it always comes back under a new path).
TEST(Discovery, HeldUnitIsTheOnlyOneSelectedAgain) {
  const HidUnitIdentity port1{"1-1", ""};
  const HidUnitIdentity port2{"1-2", ""};
  // With no identity at all, a unit can be told apart only by path: either the held path is back
  // or a path has appeared that was not there at the start.
  const HidUnitIdentity none;
  struct Case {
    const char* name = nullptr;
    std::vector<FakeInterface> atStart;  // the first one is selected and held
    std::vector<FakeInterface> later;
    const char* selected = nullptr;  // nullptr: none
    bool ambiguous = false;
  };
  // With an identity, the known parts have to agree: port "1-1" with serial "PX2" is refused when
  // "PX1" was held, and a unit that lost its identity is refused as well. Without one, newcomers
  // decide. Starting from a and b, a later list of b and c leaves c as the one new path, so c is
  // taken. Starting from a alone, c and d are both new, so neither is taken and unitAmbiguous is
  // set.
  const std::vector<Case> cases = {
      {"SamePortListedSecond",
       {Unit("a", port1)},
       {Unit("b", port2), Unit("c", port1)},
       "c",
       false},
      {"OtherPortOnly", {Unit("a", port1)}, {Unit("b", port2)}, nullptr, false},
      {"SamePortOtherSerial",
       {Unit("a", {"1-1", "PX1"})},
       {Unit("b", {"1-1", "PX2"})},
       nullptr,
       false},
      {"SameSerialOnly",
       {Unit("a", {"", "PX1"})},
       {Unit("b", {"", "PX2"}), Unit("c", {"", "PX1"})},
       "c",
       false},
      {"IdentityLostOnTheWay", {Unit("a", port1)}, {Unit("b", none)}, nullptr, false},
      {"NoIdentityOneNewcomer",
       {Unit("a", none), Unit("b", none)},
       {Unit("b", none), Unit("c", none)},
       "c",
       false},
      {"NoIdentitySamePathBack",
       {Unit("a", none), Unit("b", none)},
       {Unit("b", none), Unit("a", none)},
       "a",
       false},
      {"NoIdentityOnlyTheOthers",
       {Unit("a", none), Unit("b", none)},
       {Unit("b", none)},
       nullptr,
       false},
      {"NoIdentityTwoNewcomers",
       {Unit("a", none)},
       {Unit("c", none), Unit("d", none)},
       nullptr,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHidBackend bus;
    bus.interfaces = c.atStart;
    HidLinkState state;
    HidDiscovery discovery(bus, state);
    ASSERT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), 1);
    // Counts the adapters that match, not only the one opened, so it is 2 where the case starts
    // with two units.
    EXPECT_EQ(state.adaptersMatching, static_cast<int>(c.atStart.size()));
    discovery.HoldUnit();
    // The unit leaves for its restart.
    state.deviceFound = false;
    // Closing does not clear deviceFound, so the flag is cleared separately first, as after a
    // removal. A walk that then finds nothing leaves devicePath empty, which is the "" expected
    // below.
    discovery.CloseHidDevice();
    bus.interfaces = c.later;
    // Drops the first walk's opens, which would otherwise be checked against the path selected
    // later.
    bus.calls.clear();

    EXPECT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), c.selected != nullptr ? 1 : 0);
    EXPECT_EQ(state.devicePath, c.selected != nullptr ? c.selected : "");
    EXPECT_EQ(state.unitAmbiguous, c.ambiguous);
    for (const std::string& call : bus.calls) {
      // Nothing but the held unit is ever opened for reading or writing.
      if (call.starts_with("read ") || call.starts_with("write ")) {
        EXPECT_EQ(call.substr(call.find(' ') + 1), c.selected);
      }
    }

    // Released, the first match is taken again.
    discovery.ReleaseUnit();
    EXPECT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), 1);
    // The hold no longer counts: in SamePortListedSecond this walk takes "b", the first listed,
    // although the one before took "c".
    EXPECT_EQ(state.devicePath, c.later.front().path);
    EXPECT_FALSE(state.unitAmbiguous);
  }
}

TEST(Discovery, OtherProductIdNamesItsModel) {
  FakeHidBackend bus;
  bus.interfaces = {WithAttributes("a", kVendor, 0xF503)};
  HidLinkState state;
  HidDiscovery discovery(bus, state);

  ASSERT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), 0);
  // The product id outlives the failed walk in the state, so the model of the wrong adapter can
  // still be named.
  EXPECT_EQ(ModelNameForProductId(state.otherProductId), "PLN4402H2");
}

TEST(Discovery, LengthsAndFoundAndPathAreInPlaceBeforeTheHandlesOpen) {
  FakeHidBackend bus;
  // The two lengths differ from each other and from the default 64, so swapped or unset values
  // would show.
  bus.interfaces = {WithCaps("a", {0xFF00, 0x0002, 40, 50})};
  HidLinkState state;
  // The fake copies this state when OpenForRead begins, before it opens anything, so the checks
  // see what was already filled in at that point.
  bus.watched = &state;
  HidDiscovery discovery(bus, state);

  ASSERT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), 1);
  ASSERT_TRUE(bus.stateAtReadOpen.has_value());
  EXPECT_EQ(bus.stateAtReadOpen->inputReportLength, 40);
  EXPECT_EQ(bus.stateAtReadOpen->outputReportLength, 50);
  EXPECT_TRUE(bus.stateAtReadOpen->deviceFound);
  EXPECT_EQ(bus.stateAtReadOpen->devicePath, "a");
  // The flag is still false here because it reports an open that has not yet taken place.
  EXPECT_FALSE(bus.stateAtReadOpen->readOpen);
}

TEST(Discovery, CloseClearsFlagsAndHandlesButKeepsFoundAndPath) {
  FakeHidBackend bus;
  bus.interfaces = {Adapter("a")};
  HidLinkState state;
  HidDiscovery discovery(bus, state);
  ASSERT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), 1);

  discovery.CloseHidDevice();
  EXPECT_FALSE(state.readOpen);
  EXPECT_FALSE(state.writeOpen);
  EXPECT_EQ(bus.openHandles, 0);
  EXPECT_EQ(discovery.readHandle(), nullptr);
  EXPECT_EQ(discovery.writeHandle(), nullptr);
  // Closing does not mean that the adapter is gone. The kept path is what a later removal
  // notification is compared with.
  EXPECT_TRUE(state.deviceFound);
  EXPECT_EQ(state.devicePath, "a");

  discovery.CloseHidDevice();  // the destruction path closes again after a removal
  // A second release of the same handles would take the count below zero.
  EXPECT_EQ(bus.openHandles, 0);
}

TEST(Discovery, DestroyingItClosesTheHandles) {
  FakeHidBackend bus;
  bus.interfaces = {Adapter("a")};
  // The bus and the state live outside the inner scope because the destructor of discovery still
  // uses them.
  HidLinkState state;
  {
    HidDiscovery discovery(bus, state);
    ASSERT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), 1);
    // Makes sure that two handles are open, so that the 0 after the scope is the destructor's
    // work.
    ASSERT_EQ(bus.openHandles, 2);
  }
  EXPECT_EQ(bus.openHandles, 0);
}

// A second discovery while the first opening (of "a") is still in place.
struct RediscoveryCase {
  const char* name;
  std::vector<FakeInterface> later;  // the interfaces present at the second discovery
  bool listAvailable;
  bool removedBefore;  // the first adapter's removal was seen in between
  int result;
  std::string devicePath;
  bool deviceFound;
  bool readOpen;
  bool writeOpen;
  int openHandles;
  // What happened to the read and write handles, in order, from the second discovery on.
  std::vector<std::string> handleCalls;
};

// A new match closes both earlier handles before it opens the first new one, even when the path is
// the same. If the new opens then fail, nothing is open but the result is still 1, because the
// earlier pair is already retired. Without a match the earlier opening stays untouched, unless a
// removal was seen before: then the path is emptied.
const std::vector<RediscoveryCase> kRediscoveries = {
    {"NewAdapterReplacesEarlierHandlesFirst",
     {Adapter("b")},
     true,
     false,
     1,
     "b",
     true,
     true,
     true,
     2,
     {"close read a", "close write a", "read b", "write b"}},
    {"SameAdapterReopened",
     {Adapter("a")},
     true,
     false,
     1,
     "a",
     true,
     true,
     true,
     2,
     {"close read a", "close write a", "read a", "write a"}},
    {"NewAdapterWhoseOpensFailLeavesNothingOpen",
     {Unopenable("b")},
     true,
     false,
     1,
     "b",
     true,
     false,
     false,
     0,
     {"close read a", "close write a", "read b", "write b"}},
    {"NothingMatchesKeepsEarlierOpeningAndPath",
     {WithAttributes("c", kVendor, 0xF503)},
     true,
     false,
     0,
     "a",
     true,
     true,
     true,
     2,
     {}},
    {"NoSetKeepsEarlierOpeningAndPath",
     {Adapter("b")},
     false,
     false,
     0,
     "a",
     true,
     true,
     true,
     2,
     {}},
    {"NothingMatchesAfterRemovalLeavesPathEmpty",
     {},
     true,
     true,
     0,
     "",
     false,
     false,
     false,
     0,
     {}},
};

TEST(Discovery, RediscoveryRetiresOrKeepsTheEarlierOpening) {
  for (const RediscoveryCase& c : kRediscoveries) {
    SCOPED_TRACE(c.name);
    FakeHidBackend bus;
    bus.interfaces = {Adapter("a")};
    HidLinkState state;
    HidDiscovery discovery(bus, state);
    ASSERT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), 1);
    if (c.removedBefore) {
      // The same two steps as for a removal, flag first and then close. Only the flag tells the
      // next walk that the old path need not be kept.
      state.deviceFound = false;
      discovery.CloseHidDevice();
    }
    bus.interfaces = c.later;
    bus.listAvailable = c.listAvailable;
    // Leaves the first opening out of the log, so handleCalls starts with the second discovery.
    bus.calls.clear();

    EXPECT_EQ(discovery.OpenHidDevice(kVendor, kProduct, kVersion), c.result);

    EXPECT_EQ(state.devicePath, c.devicePath);
    EXPECT_EQ(state.deviceFound, c.deviceFound);
    EXPECT_EQ(state.readOpen, c.readOpen);
    EXPECT_EQ(state.writeOpen, c.writeOpen);
    EXPECT_EQ(bus.openHandles, c.openHandles);
    std::vector<std::string> handleCalls;
    for (const std::string& call : bus.calls) {
      // Drops both "query b" and "close query b" and keeps entries such as "close read a", so that
      // only the read and write handles are compared.
      if (call.find("query") == std::string::npos) {
        handleCalls.push_back(call);
      }
    }
    EXPECT_EQ(handleCalls, c.handleCalls);
  }
}

}  // namespace
}  // namespace quellmark
