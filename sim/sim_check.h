#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hid/link_recording.h"
#include "sim/sim_config.h"

namespace quellmark {

// Holds the simulated adapter against what a recorded adapter did: a fresh adapter made from
// `config` is sent the requests of unit `unit` of `recording`, one at a time, each once the
// last has had every answer, leaving and return it will get; what follows each is compared
// with what followed it in the recording (answers byte for byte and by length, leaving, return)
// and each answer's or change's time after its request, within `toleranceMs`. The recorded
// read and write failures are the host's, not the adapter's, and are not compared, nor is what
// the simulator does after the last request beyond what was recorded: the run, and so the
// recording, may have ended before the adapter's answer.
//
// Returns one line per difference, naming the request (from 1, as a replay counts them); none
// when the model answered as the adapter did. The recording is the ground truth: a difference
// is the model's to correct, or `config` does not describe the recorded adapter (its firmware
// version, its boot-loader start).
// The tolerance of `quellmark --check-sim`: an answer's time may differ by this much before it
// is a difference. A real adapter answers within a few milliseconds, a host on a busy machine
// hears it later by tens; a model's wrong delay (a rejoin, a busy erase) is off by hundreds.
inline constexpr std::uint32_t kSimCheckToleranceMs = 100;

std::vector<std::string> HoldSimulatorAgainst(const Recording& recording, std::size_t unit,
                                              const SimConfig& config, std::uint32_t toleranceMs);

}  // namespace quellmark
