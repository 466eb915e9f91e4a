// The hidraw backend over a sysfs tree built in a temporary folder, driven through the real
// discovery walk: which node is selected, what it reports, and which nodes are skipped.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_discovery.h"
#include "hid/linux/linux_hid_backend.h"
#include "tests/linux/fake_sysfs.h"

namespace quellmark {
namespace {

using test::AdapterReportDescriptor;
using test::FakeHidraw;
using test::FakeSysfs;

FakeHidraw Node(unsigned number) {
  FakeHidraw node;
  node.number = number;
  return node;
}

struct WalkCase {
  const char* label;
  std::vector<FakeHidraw> nodes;
  int result;
  std::string selected;  // node name, empty when nothing is selected
  bool vendorSeen;
  std::uint16_t otherProductId;
};

std::vector<WalkCase> WalkCases() {
  std::vector<WalkCase> cases;
  cases.push_back({"the adapter alone", {Node(0)}, 1, "hidraw0", true, 0x3305});

  FakeHidraw oldVersion = Node(0);
  oldVersion.bcdDevice = "0101";
  cases.push_back({"another version number", {oldVersion}, 0, "", true, 0x3305});

  FakeHidraw otherProduct = Node(0);
  otherProduct.hidId = "0003:000010C4:0000F503";
  otherProduct.idProduct = "f503";
  cases.push_back({"another product", {otherProduct}, 0, "", true, 0xF503});

  FakeHidraw otherVendor = Node(3);
  otherVendor.hidId = "0003:0000046D:0000C52B";
  cases.push_back({"another vendor last", {Node(1), otherVendor}, 1, "hidraw1", true, 0x3305});

  FakeHidraw truncated = Node(0);
  truncated.descriptor = AdapterReportDescriptor();
  truncated.descriptor->resize(truncated.descriptor->size() - 3);
  cases.push_back(
      {"truncated descriptor skipped", {truncated, Node(1)}, 1, "hidraw1", true, 0x3305});

  FakeHidraw noDescriptor = Node(0);
  noDescriptor.descriptor.reset();
  cases.push_back(
      {"node without descriptor skipped", {noDescriptor, Node(1)}, 1, "hidraw1", true, 0x3305});

  FakeHidraw noHidId = Node(0);
  noHidId.hidId.reset();
  cases.push_back(
      {"ids from the USB device without HID_ID", {noHidId}, 1, "hidraw0", true, 0x3305});

  cases.push_back({"hidraw2 before hidraw10", {Node(10), Node(2)}, 1, "hidraw2", true, 0x3305});
  return cases;
}

TEST(LinuxHidBackendTest, DiscoveryWalkOverSysfs) {
  for (const WalkCase& c : WalkCases()) {
    SCOPED_TRACE(c.label);
    FakeSysfs sysfs;
    for (const FakeHidraw& node : c.nodes) {
      sysfs.Add(node);
    }
    LinuxHidBackend backend(sysfs.sysRoot(), sysfs.devRoot());
    HidLinkState state;
    HidDiscovery discovery(backend, state);

    EXPECT_EQ(discovery.OpenHidDevice(0x10C4, 0xF402, 0x0100), c.result);
    EXPECT_EQ(state.vendorSeen, c.vendorSeen);
    EXPECT_EQ(state.otherProductId, c.otherProductId);
    if (c.result == 1) {
      EXPECT_EQ(state.devicePath, sysfs.devRoot() + "/" + c.selected);
      EXPECT_EQ(state.inputReportLength, 64);
      EXPECT_EQ(state.outputReportLength, 64);
      // The fake nodes are plain files: opening must not insist on a character device.
      EXPECT_TRUE(state.readOpen);
      EXPECT_TRUE(state.writeOpen);
      EXPECT_FALSE(backend.LastOpenFailure().has_value());
    } else {
      EXPECT_EQ(state.devicePath, "");
      EXPECT_FALSE(state.deviceFound);
    }
  }
}

TEST(LinuxHidBackendTest, EnumeratesByNodeNumber) {
  FakeSysfs sysfs;
  for (unsigned n : {10u, 2u, 1u}) {
    sysfs.Add(Node(n));
  }
  LinuxHidBackend backend(sysfs.sysRoot(), sysfs.devRoot());
  const std::optional<std::vector<std::string>> paths = backend.EnumerateInterfaces();
  ASSERT_TRUE(paths.has_value());
  const std::string dev = sysfs.devRoot();
  EXPECT_EQ(*paths,
            (std::vector<std::string>{dev + "/hidraw1", dev + "/hidraw2", dev + "/hidraw10"}));
}

TEST(LinuxHidBackendTest, QueryReadsSysfsOnly) {
  FakeSysfs sysfs;
  FakeHidraw node = Node(4);
  node.deviceNode = false;
  sysfs.Add(node);
  LinuxHidBackend backend(sysfs.sysRoot(), sysfs.devRoot());

  std::unique_ptr<HidQueryHandle> query = backend.OpenForQuery(sysfs.devRoot() + "/hidraw4");
  ASSERT_NE(query, nullptr);
  const std::optional<HidAttributes> attributes = query->Attributes();
  ASSERT_TRUE(attributes.has_value());
  EXPECT_EQ(attributes->vendorId, 0x10C4);
  EXPECT_EQ(attributes->productId, 0xF402);
  EXPECT_EQ(attributes->versionNumber, 0x0100);
  const std::optional<HidCapabilities> caps = query->Capabilities();
  ASSERT_TRUE(caps.has_value());
  EXPECT_EQ(caps->usagePage, 0xFF00);
  EXPECT_EQ(caps->usage, 0x0002);

  EXPECT_EQ(backend.OpenForQuery(sysfs.devRoot() + "/hidraw5"), nullptr);
  EXPECT_EQ(backend.OpenForQuery("/elsewhere/hidraw4"), nullptr);
}

// The port path is what survives the restart into the boot loader: the node number does not.
TEST(LinuxHidBackendTest, UnitIdentityIsTheUsbPortAndAUsableSerial) {
  struct Case {
    const char* name = nullptr;
    std::optional<std::string> serial;
    std::optional<std::string> port;
    HidUnitIdentity identity;
  };
  const Case cases[] = {
      {"SerialAndPort", "PX0042", "1-2.3", {"1-2.3", "PX0042"}},
      {"NoSerialFile", std::nullopt, "2-1", {"2-1", ""}},
      {"ZerosArePlaceholder", "0000", "1-4", {"1-4", ""}},
      {"EmptySerial", "", "1-4.1.2", {"1-4.1.2", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSysfs sysfs;
    FakeHidraw node = Node(3);
    node.serial = c.serial;
    node.usbPort = c.port;
    sysfs.Add(node);
    LinuxHidBackend backend(sysfs.sysRoot(), sysfs.devRoot());
    EXPECT_EQ(backend.UnitIdentity(sysfs.devRoot() + "/hidraw3"), c.identity);
    EXPECT_EQ(backend.UnitIdentity(sysfs.devRoot() + "/hidraw9"), HidUnitIdentity{});
  }
}

TEST(LinuxHidBackendTest, RemembersWhyTheAdapterWouldNotOpen) {
  FakeSysfs sysfs;
  FakeHidraw node = Node(0);
  node.deviceNode = false;
  sysfs.Add(node);
  LinuxHidBackend backend(sysfs.sysRoot(), sysfs.devRoot());
  HidLinkState state;
  HidDiscovery discovery(backend, state);

  EXPECT_EQ(discovery.OpenHidDevice(0x10C4, 0xF402, 0x0100), 1);
  EXPECT_FALSE(state.readOpen);
  EXPECT_FALSE(state.writeOpen);
  const HidOpenFailure missing{sysfs.devRoot() + "/hidraw0", HidOpenRefusal::kOther, ENOENT};
  EXPECT_EQ(backend.LastOpenFailure(), missing);
  EXPECT_EQ(state.openFailure, missing);

  // The next discovery starts afresh.
  ASSERT_TRUE(backend.EnumerateInterfaces().has_value());
  EXPECT_FALSE(backend.LastOpenFailure().has_value());
}

// Two backends stand in for two copies of the tool: flock holds between two openings of a
// file whoever made them.
TEST(LinuxHidBackendTest, OneUpdaterPerNode) {
  FakeSysfs sysfs;
  sysfs.Add(Node(0));
  const std::string path = sysfs.devRoot() + "/hidraw0";
  LinuxHidBackend first(sysfs.sysRoot(), sysfs.devRoot());
  LinuxHidBackend second(sysfs.sysRoot(), sysfs.devRoot());

  std::unique_ptr<HidHandle> read = first.OpenForRead(path);
  std::unique_ptr<HidHandle> write = first.OpenForWrite(path);
  ASSERT_NE(read, nullptr);
  ASSERT_NE(write, nullptr);
  // The link opens the node again while its earlier handles are being retired.
  std::unique_ptr<HidHandle> again = first.OpenForRead(path);
  EXPECT_NE(again, nullptr);

  HidLinkState state;
  HidDiscovery discovery(second, state);
  EXPECT_EQ(discovery.OpenHidDevice(0x10C4, 0xF402, 0x0100), 1);
  EXPECT_FALSE(state.readOpen);
  EXPECT_FALSE(state.writeOpen);
  ASSERT_TRUE(state.openFailure.has_value());
  EXPECT_EQ(state.openFailure->refusal, HidOpenRefusal::kHeld);

  // Held until the last of the first copy's handles closes.
  read.reset();
  again.reset();
  EXPECT_EQ(second.OpenForRead(path), nullptr);
  write.reset();
  EXPECT_NE(second.OpenForRead(path), nullptr);
}

// The unit's own lock outlives its node: restarting into the boot loader, the unit comes back
// under another node that another copy could otherwise open before the updating copy does.
TEST(LinuxHidBackendTest, OneUpdaterPerUnitAcrossItsRestart) {
  FakeSysfs sysfs;
  FakeSysfs locks;  // a folder of the test's own for the lock files
  const std::string lockFolder = locks.devRoot();
  FakeHidraw before = Node(0);
  before.usbPort = "1-2";
  sysfs.Add(before);
  FakeHidraw other = Node(1);
  other.usbPort = "1-3";
  sysfs.Add(other);
  LinuxHidBackend updating(sysfs.sysRoot(), sysfs.devRoot(), lockFolder);
  LinuxHidBackend another(sysfs.sysRoot(), sysfs.devRoot(), lockFolder);

  std::unique_ptr<HidHandle> read = updating.OpenForRead(sysfs.devRoot() + "/hidraw0");
  ASSERT_NE(read, nullptr);
  read.reset();  // the unit leaves for its restart: its node and the node's lock are gone
  FakeHidraw back = Node(2);
  back.usbPort = "1-2";
  sysfs.Add(back);

  EXPECT_EQ(another.OpenForRead(sysfs.devRoot() + "/hidraw2"), nullptr);
  EXPECT_EQ(another.LastOpenFailure(),
            (HidOpenFailure{sysfs.devRoot() + "/hidraw2", HidOpenRefusal::kHeld, 0}));
  // The updating copy takes its unit back, and another unit stays free for the other copy.
  EXPECT_NE(updating.OpenForRead(sysfs.devRoot() + "/hidraw2"), nullptr);
  EXPECT_NE(another.OpenForRead(sysfs.devRoot() + "/hidraw1"), nullptr);
}

}  // namespace
}  // namespace quellmark
