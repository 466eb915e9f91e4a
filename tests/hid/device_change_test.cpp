// What a device-change notification does to the link and what the engine hears of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hid/device_change.h"
#include "hid/hid_discovery.h"
#include "tests/hid/fake_hid_backend.h"

namespace quellmark {
namespace {

using test::FakeHidBackend;
using test::FakeInterface;

// Hands OnDeviceChange a notification and checks its return value, the calls it makes and the
// state it leaves. The link under test runs the real HidDiscovery over a fake bus, so paths, flags
// and handle counts come from an actual discovery. RecordingLink and RecordingEvents append to the
// same Recorder, which lets a test compare one ordered list of link calls and engine events. The
// table cases open the adapter first, because a removal is recognised by the path which that
// discovery stored; two further tests cover a removal before any discovery and one after a failed
// rediscovery.
constexpr const char* kStoredPath = R"(\\?\HID#VID_10C4&PID_F402#7&1A2B3C&0&0000#{4D1E55B2-F16F})";
// Differs from kStoredPath only in letter case, so a removal that mixes the two is recognised only
// if the comparison ignores case.
constexpr const char* kLowerPath = R"(\\?\hid#vid_10c4&pid_f402#7&1a2b3c&0&0000#{4d1e55b2-f16f})";
constexpr const char* kOtherPath = R"(\\?\HID#VID_046D&PID_C077#7&9&0&0000#{4D1E55B2-F16F})";

// One recording shared by the link and the events, so that their order shows.
struct Recorder {
  std::vector<std::string> calls;
};

// A link whose discovery and close are the real ones over a fake bus holding the adapter.
class RecordingLink final : public HidLink {
 public:
  // OnDeviceChange is handed its events by each case.
  void SetEvents(HidLinkEvents* /*events*/) override {}
  RecordingLink(Recorder& recorder, const std::string& adapterPath)
      : recorder_(recorder), discovery_(bus, state_) {
    FakeInterface adapter;
    adapter.path = adapterPath;
    bus.interfaces = {adapter};
  }

  HidLinkState& State() override { return state_; }
  bool OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                     std::uint16_t versionNumber) override {
    return discovery_.OpenHidDevice(vendorId, productId, versionNumber);
  }
  void WakeReader() override { recorder_.calls.push_back("WakeReader"); }
  void SendReport(const IspReport&) override { recorder_.calls.push_back("SendReport"); }
  void CloseHidDevice() override {
    // The flags are logged before the real close runs, since that close clears readOpen and
    // writeOpen itself. An entry with three zeros therefore shows that they had been cleared
    // before CloseHidDevice was called.
    recorder_.calls.push_back("CloseHidDevice" + Flags());
    discovery_.CloseHidDevice();
  }

  std::string Flags() const {
    return std::string(" found=") + (state_.deviceFound ? "1" : "0") +
           " read=" + (state_.readOpen ? "1" : "0") + " write=" + (state_.writeOpen ? "1" : "0");
  }

  FakeHidBackend bus;

 private:
  Recorder& recorder_;
  HidLinkState state_;
  // Must stay declared after bus and state_: it holds on to both, and its destructor closes
  // handles that report back to the bus.
  HidDiscovery discovery_;
};

class RecordingEvents final : public HidLinkEvents {
 public:
  RecordingEvents(Recorder& recorder, const FakeHidBackend& bus) : recorder_(recorder), bus_(bus) {}
  void OnIspReport(const IspReport&, std::uint16_t) override {
    recorder_.calls.push_back("OnIspReport");
  }
  void OnHidArrival() override { recorder_.calls.push_back("OnHidArrival"); }
  void OnAdapterRemoved() override {
    // The handle count is taken at the moment of the event, so 0 shows that both handles were
    // closed before the engine was told.
    recorder_.calls.push_back("OnAdapterRemoved handles=" + std::to_string(bus_.openHandles));
  }
  void OnSendError(std::uint32_t /*code*/) override { recorder_.calls.push_back("OnSendError"); }

 private:
  Recorder& recorder_;
  const FakeHidBackend& bus_;
};

// An interface arrival carries the path of a different device, and the table still expects
// OnHidArrival: an arrival is not filtered by path.
DeviceChange Arrival(bool isInterface) {
  return {DeviceChangeKind::kArrival, isInterface, isInterface ? kOtherPath : ""};
}
DeviceChange Removal(const std::string& path, bool isInterface = true) {
  return {DeviceChangeKind::kRemoval, isInterface, path};
}

constexpr const char* kClosedAfterClearing = "CloseHidDevice found=0 read=0 write=0";
constexpr const char* kRemovedWithHandlesClosed = "OnAdapterRemoved handles=0";

struct ChangeCase {
  const char* name;
  std::string adapterPath;  // the path the bus enumerates, stored by discovery
  bool removedBefore;       // the same removal was already notified once
  DeviceChange change;
  // The expected return value. It is true for a removal of the adapter, even a repeated one, and
  // false for an arrival although the engine hears of it.
  bool handled;
  std::vector<std::string> calls;
  bool deviceFoundAfter;
};

// A removal counts only when its whole path matches, ignoring case. One extra character at the end
// is refused, and so is the 20-character prefix, which stops after "PID" in the product part. A
// repeated removal is still handled but yields no calls.
const std::vector<ChangeCase> kChanges = {
    {"InterfaceArrivalRestartsDetection",
     kStoredPath,
     false,
     Arrival(true),
     false,
     {"OnHidArrival"},
     true},
    {"ArrivalOfAnotherDeviceTypeIgnored", kStoredPath, false, Arrival(false), false, {}, true},
    {"OtherEventIgnored",
     kStoredPath,
     false,
     {DeviceChangeKind::kOther, true, kStoredPath},
     false,
     {},
     true},
    {"RemovalOfTheAdapter",
     kStoredPath,
     false,
     Removal(kStoredPath),
     true,
     {kClosedAfterClearing, kRemovedWithHandlesClosed},
     false},
    {"RemovalStoredUpperNotifiedLower",
     kStoredPath,
     false,
     Removal(kLowerPath),
     true,
     {kClosedAfterClearing, kRemovedWithHandlesClosed},
     false},
    {"RemovalStoredLowerNotifiedUpper",
     kLowerPath,
     false,
     Removal(kStoredPath),
     true,
     {kClosedAfterClearing, kRemovedWithHandlesClosed},
     false},
    {"SecondRemovalNotificationChangesNothing",
     kStoredPath,
     true,
     Removal(kStoredPath),
     true,
     {},
     false},
    {"RemovalOfAnotherInterfaceIgnored", kStoredPath, false, Removal(kOtherPath), false, {}, true},
    {"RemovalOfALongerPathIgnored",
     kStoredPath,
     false,
     Removal(std::string(kStoredPath) + "0"),
     false,
     {},
     true},
    {"RemovalOfAPrefixOfThePathIgnored",
     kStoredPath,
     false,
     Removal(std::string(kStoredPath).substr(0, 20)),
     false,
     {},
     true},
    {"RemovalOfAnotherDeviceTypeIgnored",
     kStoredPath,
     false,
     Removal(kStoredPath, false),
     false,
     {},
     true},
};

TEST(DeviceChange, NotificationsReachLinkAndEngineInOrder) {
  for (const ChangeCase& c : kChanges) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    RecordingLink link(recorder, c.adapterPath);
    RecordingEvents events(recorder, link.bus);
    ASSERT_EQ(link.OpenHidDevice(0x10C4, 0xF402, 0x0100), 1);
    if (c.removedBefore) {
      ASSERT_TRUE(OnDeviceChange(c.change, link, events));
    }
    // Drops what an earlier removal logged, so that the repeated one is compared with an empty
    // list.
    recorder.calls.clear();

    EXPECT_EQ(OnDeviceChange(c.change, link, events), c.handled);

    EXPECT_EQ(recorder.calls, c.calls);
    const HidLinkState& state = link.State();
    EXPECT_EQ(state.deviceFound, c.deviceFoundAfter);
    EXPECT_EQ(state.readOpen, c.deviceFoundAfter);
    EXPECT_EQ(state.writeOpen, c.deviceFoundAfter);
    // Two handles, one for reading and one for writing, while the adapter is kept; none once it is
    // gone.
    EXPECT_EQ(link.bus.openHandles, c.deviceFoundAfter ? 2 : 0);
    // The removed path stays until the next discovery.
    EXPECT_EQ(state.devicePath, c.adapterPath);
  }
}

TEST(DeviceChange, RemovalBeforeAnyAdapterWasFoundIsNotOurs) {
  Recorder recorder;
  RecordingLink link(recorder, kStoredPath);
  RecordingEvents events(recorder, link.bus);

  // The bus does list this path, but no discovery has run, so the state holds no path for the
  // removal to match.
  EXPECT_FALSE(OnDeviceChange(Removal(kStoredPath), link, events));
  EXPECT_TRUE(recorder.calls.empty());
}

// The adapter leaves the bus in the middle of an update while a later discovery found nothing:
// its removal must still be recognised.
TEST(DeviceChange, RemovalAfterAFruitlessRediscoveryStillMatches) {
  Recorder recorder;
  RecordingLink link(recorder, kStoredPath);
  RecordingEvents events(recorder, link.bus);
  ASSERT_EQ(link.OpenHidDevice(0x10C4, 0xF402, 0x0100), 1);
  // The fake now returns no interface list at all. Discovery then reports 0 but leaves the earlier
  // path and handles in place, which is what the removal below relies on.
  link.bus.listAvailable = false;
  ASSERT_EQ(link.OpenHidDevice(0x10C4, 0xF402, 0x0100), 0);

  EXPECT_TRUE(OnDeviceChange(Removal(kLowerPath), link, events));
  EXPECT_EQ(recorder.calls,
            (std::vector<std::string>{kClosedAfterClearing, kRemovedWithHandlesClosed}));
  EXPECT_EQ(link.bus.openHandles, 0);
}

}  // namespace
}  // namespace quellmark
