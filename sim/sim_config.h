#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hid/link_recording.h"

namespace quellmark {

// The three places the adapter keeps firmware: its own microcontroller (image 0), the power
// delivery controller behind it ("chip 1", image 4) and the DisplayPort splitter ("chip 2",
// images 1 and 2).
enum class SimTarget : std::uint8_t { kImage0, kChip1, kChip2 };

// A moment on the device side at which a fault begins, seen as a report arrives:
// either the first request with a given command code, or the k-th slice (counting from 1,
// every slice that arrives for that target since the adapter was made, both chip 2 files
// together, accepted or not).
struct SimPoint {
  enum class Kind : std::uint8_t { kCommand, kSlice };
  Kind kind = Kind::kCommand;
  std::uint8_t command = 0;               // kCommand
  SimTarget target = SimTarget::kImage0;  // kSlice
  std::uint32_t slice = 0;                // kSlice, 1-based
  bool operator==(const SimPoint&) const = default;
};

// One stored byte that the adapter keeps altered, so that its checksum cannot match.
struct SimCorruption {
  SimTarget target = SimTarget::kImage0;  // kImage0 or kChip1
  std::uint32_t offset = 0;               // within the image
  bool operator==(const SimCorruption&) const = default;
};

enum class SimChip1Error : std::uint8_t { kNone, kPrepare, kEnable };

// A short reply carries the report id, the command code and the signature, and no result.
inline constexpr std::uint16_t kShortReplyLength = 5;
// What a wrong command code is: the code with its top bit flipped, one no request carries.
inline constexpr std::uint8_t kWrongCodeMask = 0x80;

// Every knob of the simulated adapter. The defaults are a healthy adapter running application
// firmware V308 that answers like a real one over USB.
struct SimConfig {
  std::array<std::uint8_t, 4> firmwareVersion = {'V', 3, 0, 8};
  bool startInBootLoader = false;
  std::uint16_t productId = 0xF402;
  std::uint16_t versionNumber = 0x0100;  // bcdDevice, matched by discovery
  bool eraseError = false;
  SimChip1Error chip1Error = SimChip1Error::kNone;
  std::uint32_t chip1BusyCount = 0;  // busy answers before each chip 1 erase completes
  std::optional<SimCorruption> corrupt;
  std::optional<SimPoint> leaveAt;           // detach there; never come back unless backAfterMs
  std::optional<std::uint32_t> backAfterMs;  // with leaveAt: power up and rejoin this long after
  std::optional<SimPoint> silentAt;          // stay attached, answer nothing from there on
  // Faults of the host's transfers on the bus, as a USB hiccup makes them.
  std::optional<SimPoint> readFailAt;  // the host's reads fail readFailTimes times, then the answer
  std::uint32_t readFailTimes = 1;
  std::optional<SimPoint> writeFailAt;  // the host's write of that report fails to start
  // Replies that are not what the host asked for.
  std::optional<SimPoint> wrongCodeAt;  // bytes 1 and 4 (a reply's command code) altered
  std::optional<SimPoint> shortAt;      // only the first kShortReplyLength bytes arrive
  std::optional<SimPoint> duplicateAt;  // the answer arrives twice
  std::uint32_t latencyMs = 2;
  std::uint32_t rejoinDelayMs = 1500;
  // Unset: on the bus before the program looks, as an owner plugs it in first. Set: plugged in
  // this long after the program starts, so that its arrival is what the program hears.
  std::optional<std::uint32_t> plugAfterMs;
  // Which of several adapters on the bus this is, from 1: it sits on USB port "1-<unit>".
  std::uint32_t unit = 1;
  std::string serial;         // the serial number string it reports; empty: none
  bool identityKnown = true;  // false: the bus names no port and no serial, as under Wine
  // Set: the adapter answers from this recording, as its unit `replayUnit` (an index into
  // Recording::units) answered, instead of from its firmware (SimReplay).
  std::shared_ptr<const Recording> replay;
  std::size_t replayUnit = 0;
  bool operator==(const SimConfig&) const = default;
};

// How many adapters `--simulate=units=N` may ask for.
inline constexpr std::uint32_t kMaxSimUnits = 8;
// The most failed reads `read-fail-times` may ask for. The bus queues one entry per failure for
// the host to meet, so the count must stay small; the tool takes an adapter whose reads fail
// five times in a row for gone, and this leaves room for a host that tries far longer.
inline constexpr std::uint32_t kMaxSimReadFails = 100;
// The most busy answers `chip1-busy` may ask for before each chip 1 erase completes. The tool
// asks again after every busy answer for as long as the erase lasts, so without a bound a run
// would poll for months; at the default latency this still keeps the erase busy for over three
// minutes, past the tool's 60 s bound for it.
inline constexpr std::uint32_t kMaxSimChip1Busy = 100000;

// Parses the comma-separated KEY=VALUE list given as `--simulate=...` for a bus of one adapter,
// the list ParseSimUnits reads; an empty text gives the defaults. Returns an empty string on
// success, `out` then being what the text describes; otherwise a one-line message naming the
// key, and `out` is left untouched.
std::string ParseSimOptions(std::string_view text, SimConfig& out);

// The same list for a bus of several adapters: `units=N` (default 1) makes N of them, one per
// port; `replay=FILE` reads a recording and makes one adapter per unit recorded, each playing
// its unit (a file that is not a whole recording is refused with the parser's line); a key written
// UNIT:KEY=VALUE applies to that unit only (units count from 1), one without a unit number to every
// unit, under the numbered ones. Each unit's configuration is checked as ParseSimOptions checks
// one. `out` is left untouched on error.
std::string ParseSimUnits(std::string_view text, std::vector<SimConfig>& out);

// Refuses a fault that no update from the carried bundle can reach, for a run would then
// "succeed" without it. The parser cannot tell, knowing no bundle: `plan` is the bundle's plan
// code ('2': chip 2's images 1 and 2 before image 0; '3': chip 1's image 4 before image 0; any
// other: image 0 alone) and `imageLength` the lengths of images 0 to 4. Refused are a slice past
// the last one the update sends its target, a corrupt offset past its image, anything of a chip
// the update leaves alone (all of them when the adapter starts in its boot loader, where only
// image 0 is written), and an answer fault at jump-isp, which the adapter never answers.
// Slices are counted as one update sends them, for adapters made afresh for one run: a bus that
// outlives runs must not ask this. Returns an empty string, or one line naming the key (and the
// unit, when there are several).
std::string CheckSimFaultsFire(const std::vector<SimConfig>& units, char plan,
                               const std::array<std::uint32_t, 5>& imageLength);

// The keys and values ParseSimOptions accepts, for --help.
std::string SimOptionsHelp();

}  // namespace quellmark
