#include "hid/sim/sim_link.h"

#include "hid/device_change.h"
#include "sim/simulated_adapter.h"
#include "ui/text_format.h"

namespace quellmark {

SimLink::SimLink(MessageLog& log) : log_(log) {}

void SimLink::Carry(SimulatedAdapter* adapter) {
  adapter_ = adapter;
  backend_.Carry(adapter);
}

int SimLink::OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                           std::uint16_t versionNumber) {
  // A fresh opening retires the earlier one's read until the next wake.
  reading_ = false;
  return discovery_.OpenHidDevice(vendorId, productId, versionNumber);
}

void SimLink::WakeReader() {
  reading_ = state_.deviceFound && state_.readOpen && discovery_.readHandle() != nullptr;
}

void SimLink::SendReport(const IspReport& report) {
  if (!state_.writeOpen || discovery_.writeHandle() == nullptr) {
    log_.AppendLog(FormatText("Send Error,Error Code is:0x%x\r\n", kErrorInvalidHandle), kLogBlack);
    return;
  }
  SimulatedAdapter* const adapter = backend_.AttachedAt(state_.devicePath);
  if (adapter == nullptr) {
    log_.AppendLog(FormatText("Send Error,Error Code is:0x%x\r\n", kErrorDeviceNotConnected),
                   kLogBlack);
    return;
  }
  IspReport out = report;
  out[0] = kReportId;
  adapter->OnOutputReport(out);
}

void SimLink::CloseHidDevice() {
  reading_ = false;
  discovery_.CloseHidDevice();
}

void SimLink::DeliverInput(const IspReport& report) {
  if (!reading_ || !state_.deviceFound || events_ == nullptr ||
      backend_.AttachedAt(state_.devicePath) != adapter_) {
    return;  // nobody is reading: the report is lost, as on the wire
  }
  events_->OnIspReport(report, static_cast<std::uint16_t>(kReportSize));
}

void SimLink::Detach() {
  if (adapter_ != nullptr && events_ != nullptr) {
    // The adapter is already off the bus; its path is still the one it had while selected.
    OnDeviceChange({DeviceChangeKind::kRemoval, true, adapter_->interfacePath()}, *this, *events_);
  }
}

void SimLink::Attach() {
  if (adapter_ != nullptr && events_ != nullptr) {
    OnDeviceChange({DeviceChangeKind::kArrival, true, adapter_->interfacePath()}, *this, *events_);
  }
}

}  // namespace quellmark
