#include "sim/simulated_adapter.h"

#include <utility>

#include "base/text_format.h"

namespace quellmark {
namespace {

// Arrivals are counted since the adapter was made, so each point is reached once at most.
bool Reaches(const std::optional<SimPoint>& point, const SimArrival& arrival) {
  if (!point) {
    return false;
  }
  if (point->kind == SimPoint::Kind::kCommand) {
    return !arrival.isSlice && arrival.command == point->command && arrival.ordinal == 1;
  }
  return arrival.isSlice && arrival.target == point->target && arrival.ordinal == point->slice;
}

}  // namespace

SimulatedAdapter::SimulatedAdapter(TaskRunner& loop, const SimConfig& config, SimBusPort& port)
    : loop_(loop), config_(config), port_(port), firmware_(config_) {}

SimulatedAdapter::~SimulatedAdapter() { CancelAll(); }

void SimulatedAdapter::Plug() {
  if (attached_) {
    return;
  }
  CancelAll();
  if (portAttached_) {  // its detach notice was still on the way
    portAttached_ = false;
    port_.Detach();
  }
  silent_ = false;
  firmware_.PowerUp();
  Attach();
}

void SimulatedAdapter::Unplug() {
  CancelAll();
  attached_ = false;
  if (portAttached_) {
    portAttached_ = false;
    port_.Detach();
  }
}

void SimulatedAdapter::OnOutputReport(const IspReport& report) {
  if (!attached_) {
    return;
  }
  const SimArrival arrival = firmware_.Count(report);
  if (Reaches(config_.leaveAt, arrival)) {
    LeaveBus();
    if (config_.backAfterMs) {
      Schedule(*config_.backAfterMs, [this] { Plug(); });
    }
    return;
  }
  if (Reaches(config_.silentAt, arrival)) {
    silent_ = true;
  }
  if (silent_) {
    return;
  }
  const SimFirmware::Outcome outcome = firmware_.Handle(report);
  if (outcome.jumpToBootLoader) {
    LeaveBus();
    Schedule(config_.rejoinDelayMs, [this] {
      firmware_.EnterBootLoader();
      Attach();
    });
    return;
  }
  if (outcome.answer) {
    Answer(*outcome.answer, arrival);
  }
}

bool SimulatedAdapter::FailsWrite(const IspReport& report) {
  if (writeFailed_ || !attached_ || !Reaches(config_.writeFailAt, firmware_.Peek(report))) {
    return false;
  }
  writeFailed_ = true;
  return true;
}

void SimulatedAdapter::Answer(const IspReport& answer, const SimArrival& arrival) {
  IspReport sent = answer;
  if (Reaches(config_.wrongCodeAt, arrival)) {
    sent[1] ^= kWrongCodeMask;
    sent[4] ^= kWrongCodeMask;
  }
  const std::uint32_t failedReads =
      Reaches(config_.readFailAt, arrival) ? config_.readFailTimes : 0;
  const bool cut = Reaches(config_.shortAt, arrival);
  const int copies = Reaches(config_.duplicateAt, arrival) ? 2 : 1;
  Schedule(config_.latencyMs, [this, sent, failedReads, cut, copies] {
    if (failedReads > 0) {
      port_.FailReads(failedReads);
    }
    for (int i = 0; i < copies; ++i) {
      if (cut) {
        port_.DeliverShortInput(sent, kShortReplyLength);
      } else {
        port_.DeliverInput(sent);
      }
    }
  });
}

HidUnitIdentity SimulatedAdapter::identity() const {
  if (!config_.identityKnown) {
    return {};
  }
  return {FormatText("1-%u", static_cast<unsigned>(config_.unit)), UsableSerial(config_.serial)};
}

void SimulatedAdapter::Attach() {
  attached_ = true;
  portAttached_ = true;
  ++attachCount_;
  // The first unit keeps the name a bus of one adapter always had.
  path_ = config_.unit == 1 ? FormatText("sim:pelorix#%u", static_cast<unsigned>(attachCount_))
                            : FormatText("sim:pelorix%u#%u", static_cast<unsigned>(config_.unit),
                                         static_cast<unsigned>(attachCount_));
  port_.Attach();
}

// The host's write has already succeeded when a device restarts or is pulled, so the port
// hears of it afterwards, from the loop.
void SimulatedAdapter::LeaveBus() {
  attached_ = false;
  CancelAll();
  Schedule(0, [this] {
    portAttached_ = false;
    port_.Detach();
  });
}

void SimulatedAdapter::Schedule(std::uint32_t delayMs, std::function<void()> task) {
  const std::uint64_t key = nextKey_++;
  const TaskRunner::TimerId id =
      loop_.CallAfter(TaskRunner::Duration(delayMs), [this, key, task = std::move(task)] {
        timers_.erase(key);
        task();
      });
  timers_.emplace(key, id);
}

void SimulatedAdapter::CancelAll() {
  for (const auto& [key, id] : timers_) {
    loop_.Cancel(id);
  }
  timers_.clear();
}

}  // namespace quellmark
