#pragma once

#include <cstdint>

#include "base/message_log.h"
#include "engine/update_engine.h"
#include "hid/hid_link.h"

namespace quellmark::test {

// A link's events as the engine takes its send errors: each one the log line the engine writes.
// Reports, arrivals and removals are dropped.
class SendErrorLog final : public HidLinkEvents {
 public:
  explicit SendErrorLog(MessageLog& log) : log_(log) {}
  void OnIspReport(const IspReport& /*report*/, std::uint16_t /*count*/) override {}
  void OnHidArrival() override {}
  void OnAdapterRemoved() override {}
  void OnSendError(std::uint32_t code) override {
    log_.AppendMessage(SendErrorLine(code), kLogBlack);
  }

 private:
  MessageLog& log_;
};

}  // namespace quellmark::test
