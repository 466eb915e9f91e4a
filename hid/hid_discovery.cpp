#include "hid/hid_discovery.h"

#include <algorithm>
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

bool IsAdapterCollection(const HidCapabilities& caps) {
  // The link reads into and writes from 64-byte buffers; a longer report would overrun them.
  return caps.usagePage == kAdapterUsagePage && caps.usage == kAdapterUsage &&
         caps.inputReportLength <= kReportSize && caps.outputReportLength <= kReportSize;
}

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
  state_.unitAmbiguous = false;
  state_.openFailure.reset();
  std::optional<Selected> selected;
  // Every adapter is counted, so that the user hears of the others and a unit with no identity
  // can be told from them after its restart; the first acceptable one is selected.
  std::vector<std::string> matching;
  int candidates = 0;  // adapters that could be the held unit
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
        // Only what came before the selection names the other product, as when the walk
        // ended there.
        if (!selected) {
          state_.otherProductId = attributes->productId;
        }
        continue;
      }
      if (attributes->versionNumber != versionNumber) {
        continue;
      }
      caps = query->Capabilities();
    }
    if (!caps || !IsAdapterCollection(*caps)) {
      continue;
    }
    matching.push_back(path);
    if (!Accepts(path)) {
      continue;
    }
    ++candidates;
    if (!selected) {
      selected = Selected{path, *caps};
    }
  }
  state_.adaptersMatching = static_cast<int>(matching.size());
  state_.unitPinned = !pinned_.empty();
  if (held_ && !held_->identity.Known() && candidates > 1) {
    // Each of them could be the unit that restarted; writing to the wrong one would leave the
    // user's unit in its boot loader and another one erased.
    Trace("discovery: %d adapters could be the unit under update; none is taken", candidates);
    state_.unitAmbiguous = true;
    return keepEarlierOpening();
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
  state_.unitIdentity =
      held_ && held_->identity.Known() ? held_->identity : backend_.UnitIdentity(selected->path);
  selectedPath_ = selected->path;
  matchingAtSelection_ = std::move(matching);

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
  if (!readHandle_ || !writeHandle_) {
    state_.openFailure = backend_.LastOpenFailure().value_or(HidOpenFailure{selected->path});
  }
  return true;
}

std::string UnitChoiceName(const HidUnitListing& unit) {
  return unit.identity.Known() ? UnitName(unit.identity) : unit.path;
}

bool HidDiscovery::Accepts(const std::string& path) {
  if (!held_) {
    return pinned_.empty() ||
           UnitChoiceName(HidUnitListing{path, backend_.UnitIdentity(path)}) == pinned_;
  }
  if (held_->identity.Known()) {
    return SameUnit(held_->identity, backend_.UnitIdentity(path));
  }
  return std::find(held_->others.begin(), held_->others.end(), path) == held_->others.end();
}

std::vector<HidUnitListing> HidDiscovery::ListUnits(std::uint16_t vendorId, std::uint16_t productId,
                                                    std::uint16_t versionNumber) {
  std::vector<HidUnitListing> units;
  const std::optional<std::vector<std::string>> paths = backend_.EnumerateInterfaces();
  if (!paths) {
    return units;
  }
  for (const std::string& path : *paths) {
    const std::unique_ptr<HidQueryHandle> query = backend_.OpenForQuery(path);
    const std::optional<HidAttributes> attributes =
        query ? query->Attributes() : std::optional<HidAttributes>();
    if (!attributes || attributes->vendorId != vendorId) {
      continue;
    }
    HidUnitListing unit{path, backend_.UnitIdentity(path), attributes->productId, false};
    if (attributes->productId == productId) {
      if (attributes->versionNumber != versionNumber) {
        continue;
      }
      const std::optional<HidCapabilities> caps = query->Capabilities();
      unit.adapter = caps && IsAdapterCollection(*caps);
      if (!unit.adapter) {
        continue;  // another interface of the adapter, or one the link cannot serve
      }
    }
    units.push_back(std::move(unit));
  }
  return units;
}

void HidDiscovery::HoldUnit() {
  if (held_ || selectedPath_.empty()) {
    return;
  }
  HeldUnit unit{state_.unitIdentity, {}};
  for (const std::string& path : matchingAtSelection_) {
    if (path != selectedPath_) {
      unit.others.push_back(path);
    }
  }
  Trace("discovery: bound to the unit at %s (%s)", selectedPath_.c_str(),
        unit.identity.Known() ? UnitName(unit.identity).c_str() : "no identity from the system");
  held_ = std::move(unit);
}

void HidDiscovery::ReleaseUnit() {
  held_.reset();
  state_.unitAmbiguous = false;
}

void HidDiscovery::CloseHidDevice() {
  state_.readOpen = false;
  state_.writeOpen = false;
  readHandle_.reset();
  writeHandle_.reset();
}

}  // namespace quellmark
