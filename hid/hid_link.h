#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hid/hid_discovery.h"
#include "hid/hid_link_state.h"
#include "protocol/isp_report.h"

namespace quellmark {

class HidLinkEvents;

// The adapter's HID link as the engine uses it. Every call is made on the UI thread.
class HidLink {
 public:
  virtual ~HidLink() = default;

  // Where reports, arrivals and removals go; null drops them. Set it to null before the
  // receiver is destroyed: the link's threads may still post.
  virtual void SetEvents(HidLinkEvents* events) = 0;

  virtual HidLinkState& State() = 0;
  // Walks the HID interfaces for the first one matching vendor, product, version number,
  // usage page 0xFF00 and usage 2. True when one matched (check readOpen/writeOpen).
  virtual bool OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                             std::uint16_t versionNumber) = 0;
  // Lets the reader start reading from a newly opened adapter.
  virtual void WakeReader() = 0;
  // Writes one report as built, byte 0 holding the report id, without waiting for the answer.
  // A write that cannot start, or that fails once the system has taken it, is told to the
  // events' OnSendError with the system's code.
  virtual void SendReport(const IspReport& report) = 0;
  // Clears readOpen/writeOpen and closes the handles; deviceFound and devicePath stay.
  virtual void CloseHidDevice() = 0;
  // Binds later walks to the adapter selected last, across its restart, or lets them take the
  // first match again (HidDiscovery::HoldUnit). A link with one adapter only keeps the defaults.
  virtual void HoldUnit() {}
  virtual void ReleaseUnit() {}
  // Selects only the unit of that name (HidDiscovery::PinUnit); a console program's choice.
  virtual void PinUnit(const std::string& /*name*/) {}
  // The vendor's interfaces present now (HidDiscovery::ListUnits).
  virtual std::vector<HidUnitListing> ListUnits(std::uint16_t /*vendorId*/,
                                                std::uint16_t /*productId*/,
                                                std::uint16_t /*versionNumber*/) {
    return {};
  }
  // Starts the reader (and whatever else carries reports) and sets threadsStarted; stopping
  // waits for them to end and never waits on the UI thread. A link without threads of its own
  // keeps the defaults.
  virtual void StartLinkThreads() { State().threadsStarted = true; }
  virtual void StopLinkThreads() { State().threadsStarted = false; }
};

// What the link delivers, always on the UI thread and in arrival order.
class HidLinkEvents {
 public:
  virtual ~HidLinkEvents() = default;
  // One input report with a non-zero byte count, copied out of the reader's buffer.
  virtual void OnIspReport(const IspReport& report, std::uint16_t count) = 0;
  // Any HID interface arrived.
  virtual void OnHidArrival() = 0;
  // The selected adapter's interface went away while deviceFound was set. The link has
  // already cleared deviceFound, readOpen and writeOpen and closed its handles.
  virtual void OnAdapterRemoved() = 0;
  // A report could not be sent; `code` is the system's error code. Refused at once: from inside
  // SendReport, before it returns. Failed after the system took it: posted, in order with the
  // reports.
  virtual void OnSendError(std::uint32_t code) = 0;
  // A read of the selected adapter failed with the system's `code`; posted, in order with the
  // reports. The link retries or takes the adapter as gone by itself, so the engine has nothing
  // to do: only a recording of the run keeps it.
  virtual void OnReadFailed(std::uint32_t /*code*/) {}
};

}  // namespace quellmark
