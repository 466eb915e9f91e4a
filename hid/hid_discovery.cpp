#include "hid/hid_discovery.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/trace.h"
#include "protocol/isp_report.h"

namespace quellmark {
namespace {

struct Selected {
  std::string path;
  HidCapabilities caps;
};

}  // namespace

HidDiscovery::HidDiscovery(HidBackend& backend, HidLinkState& state)
    : backend_(backend), state_(state) {}

bool HidDiscovery::OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                                 std::uint16_t versionNumber) {
  // Kept so that a walk that selects nothing leaves the current adapter's removal matchable.
  std::string earlierPath = std::exchange(state_.devicePath, std::string());
  auto keepEarlierOpening = [&] {
    if (state_.deviceFound) {
      state_.devicePath = std::move(earlierPath);
    }
    return false;
  };

  std::optional<std::vector<std::string>> paths = backend_.EnumerateInterfaces();
  if (!paths) {
    Trace("discovery: the system would not list its HID interfaces");
    return keepEarlierOpening();
  }

  // Any interface of the vendor met in this walk, wherever the platform lists it: Windows
  // puts other vendors' interfaces (keyboards, Wine's own virtual ones) after the adapter as
  // readily as before it, and a flag that they cleared would hide the adapter of another
  // product id from the user.
  state_.vendorSeen = false;
  std::optional<Selected> selected;
  for (const std::string& path : *paths) {
    std::optional<HidCapabilities> caps;
    {
      std::unique_ptr<HidQueryHandle> query = backend_.OpenForQuery(path);
      if (!query) {
        continue;
      }
      std::optional<HidAttributes> attributes = query->Attributes();
      if (!attributes) {
        continue;
      }
      if (attributes->vendorId != vendorId) {
        continue;
      }
      state_.vendorSeen = true;
      if (attributes->productId != productId) {
        state_.otherProductId = attributes->productId;
        continue;
      }
      if (attributes->versionNumber != versionNumber) {
        continue;
      }
      caps = query->Capabilities();
    }
    if (!caps || caps->usagePage != kAdapterUsagePage || caps->usage != kAdapterUsage) {
      continue;
    }
    // The link reads into and writes from 64-byte buffers; a longer report would overrun them.
    if (caps->inputReportLength > kReportSize || caps->outputReportLength > kReportSize) {
      continue;
    }
    selected = Selected{path, *caps};
    break;
  }
  if (!selected) {
    Trace("discovery: no adapter among %u interfaces%s", static_cast<unsigned>(paths->size()),
          state_.vendorSeen ? " (one of the vendor's, not the adapter)" : "");
    return keepEarlierOpening();
  }

  // The link has one read buffer: the earlier opening's read must be over before a new one can
  // be issued, so its handles go before the new ones exist.
  CloseHidDevice();

  state_.inputReportLength = selected->caps.inputReportLength;
  state_.outputReportLength = selected->caps.outputReportLength;
  state_.deviceFound = true;
  state_.devicePath = selected->path;

  Trace(
      "adapter found: %s, vendor id 0x%04x, product id 0x%04x, version 0x%04x, reports %u in "
      "and %u out",
      selected->path.c_str(), unsigned{vendorId}, unsigned{productId}, unsigned{versionNumber},
      unsigned{selected->caps.inputReportLength}, unsigned{selected->caps.outputReportLength});
  readHandle_ = backend_.OpenForRead(selected->path);
  if (readHandle_) {
    state_.readOpen = true;
  } else {
    Trace("adapter %s: not opened for reading", selected->path.c_str());
  }
  writeHandle_ = backend_.OpenForWrite(selected->path);
  if (writeHandle_) {
    state_.writeOpen = true;
  } else {
    Trace("adapter %s: not opened for writing", selected->path.c_str());
  }
  return true;
}

void HidDiscovery::CloseHidDevice() {
  state_.readOpen = false;
  state_.writeOpen = false;
  readHandle_.reset();
  writeHandle_.reset();
}

}  // namespace quellmark
