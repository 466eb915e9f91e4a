/*
 * Checks the simulator against a recording by sending one unit's recorded requests to a fresh
 * simulated adapter and comparing what each one brings about. WatchingPort stands in for the bus
 * and stamps each answer, leave and join with the loop's virtual time. SimReplay supplies the
 * recorded steps for the same request, and the two lists are then compared step by step.
 * Differences come back as text, and an empty result means none was found.
 */
#include "sim/sim_check.h"

#include <chrono>
#include <memory>
#include <optional>

#include "base/event_loop.h"
#include "base/text_format.h"
#include "sim/sim_bus_port.h"
#include "sim/sim_replay.h"
#include "sim/simulated_adapter.h"

namespace quellmark {
namespace {

// The bus as the check sees it: everything the adapter does, with its time.
class WatchingPort final : public SimBusPort {
 public:
  explicit WatchingPort(const EventLoop& loop) : loop_(loop) {}
  void DeliverInput(const IspReport& report) override { Answer(report, kReportSize); }
  void DeliverShortInput(const IspReport& report, std::uint16_t count) override {
    Answer(report, count);
  }
  void Detach() override { Step(ReplayStep::Kind::kLeave); }
  void Attach() override { Step(ReplayStep::Kind::kJoin); }

  // Hands over the steps gathered so far and empties the list. Stamps are loop times, made
  // relative to `start` here: a step stamped 1215 with a start of 1200 becomes 15 ms. No step may
  // be older than `start`, or the unsigned subtraction wraps.
  std::vector<ReplayStep> TakeSince(std::chrono::milliseconds start) {
    std::vector<ReplayStep> steps = std::move(steps_);
    steps_.clear();
    for (ReplayStep& step : steps) {
      step.afterMs -= static_cast<std::uint64_t>(start.count());
    }
    return steps;
  }

 private:
  void Answer(const IspReport& report, std::uint16_t count) {
    ReplayStep step = Stamped(ReplayStep::Kind::kAnswer);
    step.count = count;
    // Copies only the part that was sent, so bytes the adapter left past the end of a short answer
    // don't reach the comparison.
    for (std::size_t i = 0; i < count && i < report.size(); ++i) {
      step.report[i] = report[i];
    }
    steps_.push_back(step);
  }
  void Step(ReplayStep::Kind kind) { steps_.push_back(Stamped(kind)); }
  ReplayStep Stamped(ReplayStep::Kind kind) const {
    ReplayStep step;
    step.kind = kind;
    step.afterMs = static_cast<std::uint64_t>(loop_.Now().count());
    return step;
  }

  const EventLoop& loop_;
  std::vector<ReplayStep> steps_;
};

const char* StepName(ReplayStep::Kind kind) {
  switch (kind) {
    case ReplayStep::Kind::kAnswer:
      return "an answer";
    case ReplayStep::Kind::kLeave:
      return "leaving the bus";
    case ReplayStep::Kind::kJoin:
      return "joining the bus";
    case ReplayStep::Kind::kFailRead:
      return "a failed read";
  }
  return "?";
}

std::string StepText(const ReplayStep& step) {
  if (step.kind != ReplayStep::Kind::kAnswer) {
    return StepName(step.kind);
  }
  return "answer " + HexBytes(std::span<const std::uint8_t>(step.report).first(step.count));
}

// The distance either way round, since a plain unsigned a - b would wrap when b is larger: 12 and
// 15 give 3.
std::uint64_t Gap(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::vector<std::string> HoldSimulatorAgainst(const Recording& recording, std::size_t unit,
                                              const SimConfig& config, std::uint32_t toleranceMs) {
  std::vector<std::string> differences;
  EventLoop loop(EventLoop::ClockKind::kVirtual);
  WatchingPort port(loop);
  SimConfig model = config;
  model.replay = nullptr;  // the model's own answers, not the recording's
  SimulatedAdapter adapter(loop, model, port);
  adapter.Plug();
  loop.Run();
  // Discards what plugging in caused, so that the first request is charged only with its own
  // steps.
  port.TakeSince(loop.Now());
  // A replay of the recording hands out, request by request, what followed each.
  SimReplay recorded(std::make_shared<const Recording>(recording), unit);
  const std::uint64_t requests = recorded.requestsRecorded();
  std::uint64_t number = 0;
  for (const RecordedEvent& event : recording.events) {
    if (event.unit != unit || event.kind != RecordedKind::kOut) {
      continue;
    }
    ++number;
    // Take() is called once for each of the unit's requests, in recorded order, which keeps the
    // replay in step with `number`. No value counts as no steps.
    const std::optional<std::vector<ReplayStep>> expected = recorded.Take(event.report);
    std::vector<ReplayStep> wanted;
    for (const ReplayStep& step : expected.value_or(std::vector<ReplayStep>{})) {
      // WatchingPort inherits the FailReads() that does nothing, so the simulator's list can never
      // hold a failed read to match this one.
      if (step.kind != ReplayStep::Kind::kFailRead) {
        wanted.push_back(step);
      }
    }
    // Taken before the request goes in, because the steps' times are measured from it.
    const std::chrono::milliseconds start = loop.Now();
    adapter.OnOutputReport(event.report);
    loop.Run();
    const std::vector<ReplayStep> got = port.TakeSince(start);
    // A recorded arrival while the adapter stayed on the bus was another interface's.
    std::vector<ReplayStep> relevant;
    // Each request starts with the adapter taken to be on the bus. Recorded steps of join, leave,
    // join therefore lose the first join and keep the other two.
    bool onBus = true;
    for (const ReplayStep& step : wanted) {
      if (step.kind == ReplayStep::Kind::kJoin && onBus) {
        continue;
      }
      onBus = step.kind == ReplayStep::Kind::kLeave  ? false
              : step.kind == ReplayStep::Kind::kJoin ? true
                                                     : onBus;
      relevant.push_back(step);
    }
    const std::string request = FormatText("request %llu", static_cast<unsigned long long>(number));
    // Runs to the end of the longer list, so a missing step and an extra one both show.
    for (std::size_t i = 0; i < relevant.size() || i < got.size(); ++i) {
      if (i >= got.size()) {
        differences.push_back(request + ": the recorded adapter then did " + StepText(relevant[i]) +
                              "; the simulator did nothing more");
        break;
      }
      if (i >= relevant.size()) {
        // The recording ends with the run: what followed its last request was never seen.
        if (number == requests) {
          break;
        }
        differences.push_back(request + ": the simulator then did " + StepText(got[i]) +
                              "; the recorded adapter did nothing more");
        break;
      }
      const ReplayStep& want = relevant[i];
      const ReplayStep& have = got[i];
      // Kind, length and bytes must agree exactly. The first mismatch ends this request, since
      // later steps may no longer line up, and the check goes on with the next request.
      if (want.kind != have.kind || want.count != have.count || want.report != have.report) {
        differences.push_back(request + ": recorded " + StepText(want) + ", simulator " +
                              StepText(have));
        break;
      }
      // A gap equal to the tolerance passes: with 20 allowed, 100 against 120 ms is accepted and
      // 100 against 121 is reported. Timing alone doesn't end the comparison, so one request can
      // add several such lines.
      if (Gap(want.afterMs, have.afterMs) > toleranceMs) {
        differences.push_back(FormatText(
            "%s: %s %llu ms after it in the recording, %llu ms in the simulator", request.c_str(),
            StepName(want.kind), static_cast<unsigned long long>(want.afterMs),
            static_cast<unsigned long long>(have.afterMs)));
      }
    }
  }
  return differences;
}

}  // namespace quellmark
