#include "hid/recording_link.h"

#include <algorithm>

namespace quellmark {

RecordingLink::~RecordingLink() {
  if (events_ != nullptr) {
    inner_.SetEvents(nullptr);
  }
}

void RecordingLink::SetEvents(HidLinkEvents* events) {
  events_ = events;
  inner_.SetEvents(events == nullptr ? nullptr : this);
}

void RecordingLink::SendReport(const IspReport& report) {
  // Before the write: a write refused at once is told from inside it, and its line must follow.
  recorder_.Record(unit_, RecordedKind::kOut, report);
  if (observer_) {
    observer_(report);
  }
  inner_.SendReport(report);
}

void RecordingLink::PinUnit(const std::string& name) {
  unit_ = name;
  inner_.PinUnit(name);
}

void RecordingLink::OnIspReport(const IspReport& report, std::uint16_t count) {
  recorder_.Record(
      unit_, RecordedKind::kIn,
      std::span<const std::uint8_t>(report).first(std::min<std::size_t>(count, report.size())));
  if (events_ != nullptr) {
    events_->OnIspReport(report, count);
  }
}

void RecordingLink::OnHidArrival() {
  recorder_.Record(unit_, RecordedKind::kArrival, {});
  if (events_ != nullptr) {
    events_->OnHidArrival();
  }
}

void RecordingLink::OnAdapterRemoved() {
  // The link keeps the identity of the adapter it had selected after clearing its flags.
  const HidUnitIdentity& identity = inner_.State().unitIdentity;
  recorder_.Record(unit_, RecordedKind::kRemoval, {}, 0, identity.portPath, identity.serial);
  if (events_ != nullptr) {
    events_->OnAdapterRemoved();
  }
}

void RecordingLink::OnSendError(std::uint32_t code) {
  recorder_.Record(unit_, RecordedKind::kWriteFailed, {}, code);
  if (events_ != nullptr) {
    events_->OnSendError(code);
  }
}

void RecordingLink::OnReadFailed(std::uint32_t code) {
  recorder_.Record(unit_, RecordedKind::kReadFailed, {}, code);
  if (events_ != nullptr) {
    events_->OnReadFailed(code);
  }
}

}  // namespace quellmark
