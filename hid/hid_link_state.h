#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hid/open_failure.h"
#include "hid/unit_identity.h"

namespace quellmark {

// What the link knows about the selected adapter, shared by discovery, the writer, the reader
// and the removal handling. Owned by the link; the engine reads it on the UI thread.
struct HidLinkState {
  std::string devicePath;  // UTF-8; compared ignoring case on removal
  std::uint16_t inputReportLength = 0;
  std::uint16_t outputReportLength = 0;
  bool deviceFound = false;  // set only by discovery, cleared only by removal
  bool readOpen = false;
  bool writeOpen = false;
  // Whether the last interface whose attributes could be read had the wanted vendor id.
  bool vendorSeen = false;
  // Product id of the last interface with the wanted vendor and another product; never reset.
  // The start value is a quirk users see: when the vendor was seen but no interface with
  // another product id ever was, the log reads "Device PID: 0X3305" for a device not there.
  std::uint16_t otherProductId = 0x3305;
  bool threadsStarted = false;
  // The selected adapter's unit, as the system told it when the adapter was selected.
  HidUnitIdentity unitIdentity;
  // How many interfaces met every criterion in the last walk that could list them.
  int adaptersMatching = 0;
  // The walk took only the unit the user named (HidDiscovery::PinUnit): the others are left
  // alone by the user's own choice, not by being found later.
  bool unitPinned = false;
  // The last walk was bound to a unit the system gives no identity for, and more than one
  // adapter could have been it: none was selected, and none ever may be for this update.
  bool unitAmbiguous = false;
  // The adapter the last walk selected could not be opened (both ends are needed): why, as the
  // backend told it. Cleared at the start of every walk.
  std::optional<HidOpenFailure> openFailure;
};

}  // namespace quellmark
