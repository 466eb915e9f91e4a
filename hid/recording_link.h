#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hid/hid_link.h"
#include "hid/link_recorder.h"

namespace quellmark {

// A link that is another link, and records what crosses it: each report written and read,
// arrivals, removals of the selected adapter with its identity, and writes that failed. The
// engine cannot tell it from the link inside, which does the work; any link can be recorded
// this way, the hardware's and the simulated bus's alike.
//
// Thread: the UI thread, as every HidLink. Lifetime: `inner` and `recorder` outlive it; set
// its events to null (as for any link) before the receiver goes.
class RecordingLink final : public HidLink, private HidLinkEvents {
 public:
  RecordingLink(HidLink& inner, LinkRecorder& recorder) : inner_(inner), recorder_(recorder) {}
  RecordingLink(const RecordingLink&) = delete;
  RecordingLink& operator=(const RecordingLink&) = delete;
  ~RecordingLink() override;

  void SetEvents(HidLinkEvents* events) override;
  HidLinkState& State() override { return inner_.State(); }
  bool OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                     std::uint16_t versionNumber) override {
    return inner_.OpenHidDevice(vendorId, productId, versionNumber);
  }
  void WakeReader() override { inner_.WakeReader(); }
  void SendReport(const IspReport& report) override;
  void CloseHidDevice() override { inner_.CloseHidDevice(); }
  void HoldUnit() override { inner_.HoldUnit(); }
  void ReleaseUnit() override { inner_.ReleaseUnit(); }
  // The unit's name is what its events carry from here on.
  void PinUnit(const std::string& name) override;
  std::vector<HidUnitListing> ListUnits(std::uint16_t vendorId, std::uint16_t productId,
                                        std::uint16_t versionNumber) override {
    return inner_.ListUnits(vendorId, productId, versionNumber);
  }
  void StartLinkThreads() override { inner_.StartLinkThreads(); }
  // Sees each report as it is sent, after it is recorded; for a recorder that keeps only some
  // runs' recordings.
  void SetSendObserver(std::function<void(const IspReport&)> observer) {
    observer_ = std::move(observer);
  }
  void StopLinkThreads() override { inner_.StopLinkThreads(); }

 private:
  void OnIspReport(const IspReport& report, std::uint16_t count) override;
  void OnHidArrival() override;
  void OnAdapterRemoved() override;
  void OnSendError(std::uint32_t code) override;
  void OnReadFailed(std::uint32_t code) override;

  HidLink& inner_;
  LinkRecorder& recorder_;
  HidLinkEvents* events_ = nullptr;
  std::string unit_;
  std::function<void(const IspReport&)> observer_;
};

}  // namespace quellmark
