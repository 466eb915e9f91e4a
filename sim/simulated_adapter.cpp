#include "sim/simulated_adapter.h"

#include <algorithm>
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
    : loop_(loop), config_(config), port_(port), firmware_(config_) {
  if (config_.replay) {
    replay_ = std::make_unique<SimReplay>(config_.replay, config_.replayUnit);
  }
}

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
  if (replay_) {
    PlayRecorded(report);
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
  if (replay_) {
    return attached_ && replay_->FailsWrite(report);
  }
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

void SimulatedAdapter::PlayRecorded(const IspReport& report) {
  // latency=0 plays the recorded steps without their delays, in their order.
  const bool compress = config_.latencyMs == 0;
  std::optional<std::uint64_t> now;
  if (const std::optional<TaskRunner::Duration> clock = loop_.Clock()) {
    now = static_cast<std::uint64_t>(clock->count());
  }
  const bool divergedBefore = !replay_->divergence().empty();
  const std::optional<std::vector<ReplayStep>> steps = replay_->Take(report, now, !compress);
  if (!steps) {
    // Nothing recorded answers this request. Leaving ends the run at it, as a pulled adapter
    // would, rather than letting it wait for an answer until the host gives up.
    if (replayDiverged_ && !divergedBefore) {
      replayDiverged_();
    }
    LeaveBus();
    return;
  }
  if (replayTaken_) {
    replayTaken_();
  }
  for (const ReplayStep& step : *steps) {
    const auto delay = compress ? 0U
                                : static_cast<std::uint32_t>(
                                      std::min<std::uint64_t>(step.afterMs, 24ULL * 3600 * 1000));
    switch (step.kind) {
      case ReplayStep::Kind::kAnswer:
        Schedule(delay, [this, answer = step.report, count = step.count] {
          if (count < kReportSize) {
            port_.DeliverShortInput(answer, count);
          } else {
            port_.DeliverInput(answer);
          }
        });
        break;
      case ReplayStep::Kind::kLeave:
        Schedule(delay, [this] {
          if (attached_) {
            attached_ = false;
            portAttached_ = false;
            port_.Detach();
          }
        });
        break;
      case ReplayStep::Kind::kJoin:
        // An arrival the recorded link heard may have been any interface's; only the adapter's
        // own return after leaving changes anything here.
        Schedule(delay, [this] {
          if (!attached_) {
            Attach();
          }
        });
        break;
      case ReplayStep::Kind::kFailRead:
        Schedule(delay, [this] { port_.FailReads(1); });
        break;
    }
  }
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
