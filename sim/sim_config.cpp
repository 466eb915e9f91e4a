/*
 * Turns the text of a simulation option list into one checked configuration per adapter, and later
 * tells whether the faults asked for can happen in a given update. The list is first cut into
 * unit, key and value views of the caller's text; the recording or the unit count then fixes how
 * many adapters there are, and each adapter has the shared keys applied before its own. Functions
 * that can refuse input return a message, empty on success, and callers pass the first one up,
 * sometimes with the unit's number in front. Results are built in locals and moved to the caller
 * last, so a refusal leaves nothing half set. The reach check runs on finished configurations and
 * uses the same name tables backwards, to write a fault as the user would have typed it.
 */
#include "sim/sim_config.h"

#include <charconv>
#include <utility>
#include <vector>

#include "base/text_format.h"
#include "protocol/isp_report.h"
#include "sim/sim_replay.h"

namespace quellmark {
namespace {

struct CommandName {
  const char* name;
  std::uint8_t code;
};

// Read in both directions: ParsePoint goes from name to code, PointText from code to name. The
// names are repeated by hand in SimOptionsHelp, so a change here needs one there.
constexpr CommandName kCommandNames[] = {
    {"image-info", USBUID_ISP_EFM8_CMD_IMAGE_INFO},
    {"jump-isp", USBUID_ISP_EFM8_CMD_JUMP_ISP},
    {"erase", USBUID_ISP_EFM8_CMD_ERASE},
    {"checksum", USBUID_ISP_EFM8_CMD_CHECKSUM},
    {"status", USBUID_ISP_EFM8_CMD_DEVICE_STATUS},
    {"version", USBUID_ISP_EFM8_CMD_DEVICE_VERSION},
    {"chip1-prepare", USBUID_ISP_EFM8_CMD_CHIP1_PREPARE},
    {"chip1-enable", USBUID_ISP_EFM8_CMD_CHIP1_ENABLE},
    {"chip1-erase", USBUID_ISP_EFM8_CMD_CHIP1_ERASE},
    {"chip1-verify", USBUID_ISP_EFM8_CMD_CHIP1_VERIFY},
    {"chip1-end", USBUID_ISP_EFM8_CMD_CHIP1_END},
    {"chip2-start", USBUID_ISP_EFM8_CMD_CHIP2_START},
};

struct TargetName {
  const char* name;
  SimTarget target;
};

// PointText relies on every SimTarget value being listed here; a missing one would fall through to
// the command names.
constexpr TargetName kSliceTargets[] = {
    {"image0", SimTarget::kImage0}, {"chip1", SimTarget::kChip1}, {"chip2", SimTarget::kChip2}};
// Corruption names the image, since only images 0 and 4 are ever verified.
constexpr TargetName kCorruptTargets[] = {{"image0", SimTarget::kImage0},
                                          {"image4", SimTarget::kChip1}};

// The whole text must be digits: from_chars takes no leading space or plus sign, an unsigned type
// takes no minus, and a number past 32 bits comes back as an error. On "12x" the 12 may already be
// in `out` when this returns false, so a caller must not use `out` after a refusal.
bool ParseDecimal(std::string_view text, std::uint32_t& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// Exactly four digits, so the value cannot overflow 16 bits. A prefix is refused as well: "0x10"
// stops at the x, short of the end.
bool ParseHex16(std::string_view text, std::uint16_t& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out, 16);
  return text.size() == 4 && ec == std::errc() && ptr == end;
}

bool ParseFlag(std::string_view text, bool& out) {
  if (text == "0" || text == "1") {
    out = text == "1";
    return true;
  }
  return false;
}

bool ParseVersion(std::string_view text, std::array<std::uint8_t, 4>& out) {
  if (text.size() != 4) {
    return false;
  }
  const char letter = text[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) {
    return false;
  }
  // The letter is kept as its character and the digits as numbers, so "V308" becomes {'V', 3, 0,
  // 8}, the form of the default in SimConfig. Building it in a local leaves `out` alone when a
  // later digit is bad.
  std::array<std::uint8_t, 4> version{static_cast<std::uint8_t>(letter)};
  for (std::size_t i = 1; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    version[i] = static_cast<std::uint8_t>(text[i] - '0');
  }
  out = version;
  return true;
}

template <std::size_t N>
bool ParseTarget(std::string_view text, const TargetName (&names)[N], SimTarget& out) {
  for (const auto& entry : names) {
    if (text == entry.name) {
      out = entry.target;
      return true;
    }
  }
  return false;
}

// TARGET:NUMBER, split at the one colon.
bool SplitColon(std::string_view text, std::string_view& head, std::string_view& tail) {
  // The first colon splits; a second one stays in the tail, where ParseDecimal refuses it, so
  // "chip2:3:4" is not a point.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  head = text.substr(0, colon);
  tail = text.substr(colon + 1);
  return true;
}

bool ParsePoint(std::string_view text, SimPoint& out) {
  // Commands are tried first, which cannot hide a slice, since no command name holds a colon.
  // "erase" gives a command point; "chip2:3" gives a slice point with target kChip2 and slice 3;
  // "chip2:0" is refused because slices count from 1.
  for (const auto& entry : kCommandNames) {
    if (text == entry.name) {
      out = SimPoint{SimPoint::Kind::kCommand, entry.code, SimTarget::kImage0, 0};
      return true;
    }
  }
  std::string_view head;
  std::string_view tail;
  SimTarget target{};
  std::uint32_t slice = 0;
  if (!SplitColon(text, head, tail) || !ParseTarget(head, kSliceTargets, target) ||
      !ParseDecimal(tail, slice) || slice == 0) {
    return false;
  }
  out = SimPoint{SimPoint::Kind::kSlice, 0, target, slice};
  return true;
}

bool ParseCorruption(std::string_view text, SimCorruption& out) {
  std::string_view head;
  std::string_view tail;
  SimCorruption corruption;
  // Offset 0 is valid here, unlike slice 0, as it names the image's first byte. The upper bound
  // depends on the image's length, which only CheckCorruption knows.
  if (!SplitColon(text, head, tail) || !ParseTarget(head, kCorruptTargets, corruption.target) ||
      !ParseDecimal(tail, corruption.offset)) {
    return false;
  }
  out = corruption;
  return true;
}

// The keys whose value is a point; `answer`: the fault changes the answer to that report.
struct PointKey {
  const char* name;
  // A pointer to member lets one table serve both for setting the field while parsing and for
  // reading it back in CheckUnitFaultsFire.
  std::optional<SimPoint> SimConfig::*field;
  // Matters at jump-isp only: there CheckPoint refuses a fault marked true, for there is no answer
  // to change.
  bool answer;
};

// A key added here is at once parsed and checked for reach, but still needs its line in the help.
// The order decides which of several unreachable points is reported first.
constexpr PointKey kPointKeys[] = {
    {"leave", &SimConfig::leaveAt, false},         {"silent", &SimConfig::silentAt, false},
    {"read-fail", &SimConfig::readFailAt, true},   {"write-fail", &SimConfig::writeFailAt, false},
    {"wrong-code", &SimConfig::wrongCodeAt, true}, {"short", &SimConfig::shortAt, true},
    {"duplicate", &SimConfig::duplicateAt, true},
};

// The fault whose point a key names, or null.
std::optional<SimPoint>* PointField(std::string_view key, SimConfig& config) {
  for (const PointKey& entry : kPointKeys) {
    if (key == entry.name) {
      return &(config.*entry.field);
    }
  }
  return nullptr;
}

// Applies one KEY=VALUE; returns what is wrong with it, or an empty string.
std::string ApplyOption(std::string_view key, std::string_view value, SimConfig& config) {
  // The views point into the middle of the option list and end without a null character, so the
  // messages' %s needs these copies.
  const std::string k(key);
  const std::string v(value);
  if (key == "version") {
    if (!ParseVersion(value, config.firmwareVersion)) {
      return FormatText("version=%s: expected a letter and three digits, like V308", v.c_str());
    }
  } else if (key == "boot" || key == "erase-error") {
    // The reference picks the field to set, so both keys share one parse and one message.
    // ParseFlag writes only on success, so a bad value leaves the default.
    bool& flag = key == "boot" ? config.startInBootLoader : config.eraseError;
    if (!ParseFlag(value, flag)) {
      return FormatText("%s=%s: expected 0 or 1", k.c_str(), v.c_str());
    }
  } else if (key == "pid" || key == "bcd") {
    std::uint16_t& field = key == "pid" ? config.productId : config.versionNumber;
    if (!ParseHex16(value, field)) {
      return FormatText("%s=%s: expected four hexadecimal digits", k.c_str(), v.c_str());
    }
  } else if (key == "chip1-error") {
    if (value == "prepare") {
      config.chip1Error = SimChip1Error::kPrepare;
    } else if (value == "enable") {
      config.chip1Error = SimChip1Error::kEnable;
    } else {
      return FormatText("chip1-error=%s: expected prepare or enable", v.c_str());
    }
  } else if (key == "chip1-busy" || key == "latency" || key == "rejoin" || key == "back" ||
             key == "read-fail-times" || key == "plug-after") {
    // The counts are bounded; a time is any 32-bit number of milliseconds, as each holds one
    // timer only.
    const bool counted = key == "read-fail-times" || key == "chip1-busy";
    // Zero failed reads would make read-fail do nothing, so that count starts at 1. Zero is fine
    // for the others: no busy answers, or no delay.
    const std::uint32_t least = key == "read-fail-times" ? 1 : 0;
    const std::uint32_t most = key == "read-fail-times" ? kMaxSimReadFails
                               : key == "chip1-busy"    ? kMaxSimChip1Busy
                                                        : UINT32_MAX;
    std::uint32_t number = 0;
    // The range is tested on a local before anything is stored, so chip1-busy=100001 is refused
    // with the configuration unchanged.
    if (!ParseDecimal(value, number) || number < least || number > most) {
      return counted
                 ? FormatText("%s=%s: expected a whole number from %u to %u", k.c_str(), v.c_str(),
                              static_cast<unsigned>(least), static_cast<unsigned>(most))
                 : FormatText("%s=%s: expected a whole number of milliseconds", k.c_str(),
                              v.c_str());
    }
    // These two fields are optionals and cannot join the conditional below, which needs plain
    // 32-bit fields of one type. Storing 0 still marks them as set: back=0 means return at once,
    // while no back key means stay away.
    if (key == "back") {
      config.backAfterMs = number;
    } else if (key == "plug-after") {
      config.plugAfterMs = number;
    } else {
      (key == "chip1-busy" ? config.chip1BusyCount
       : key == "latency"  ? config.latencyMs
       : key == "rejoin"   ? config.rejoinDelayMs
                           : config.readFailTimes) = number;
    }
  } else if (key == "serial") {
    // Any text is taken, even an empty one, which means no serial number. It cannot hold a comma,
    // since SplitItems has already cut the list there.
    config.serial = v;
  } else if (key == "identity") {
    if (!ParseFlag(value, config.identityKnown)) {
      return FormatText("identity=%s: expected 0 or 1", v.c_str());
    }
  } else if (key == "corrupt") {
    SimCorruption corruption;
    if (!ParseCorruption(value, corruption)) {
      return FormatText("corrupt=%s: expected image0:OFFSET or image4:OFFSET", v.c_str());
    }
    config.corrupt = corruption;
  } else if (std::optional<SimPoint>* at = PointField(key, config)) {
    SimPoint point;
    if (!ParsePoint(value, point)) {
      return FormatText(
          "%s=%s: expected a command (erase, checksum, chip1-verify, ...) or "
          "image0|chip1|chip2:SLICE with SLICE from 1",
          k.c_str(), v.c_str());
    }
    *at = point;
  } else {
    // "units" and "replay" do not get this far, as ParseSimUnits handles them itself and skips
    // them when applying keys.
    return FormatText("unknown simulation key '%s' (see --help)", k.c_str());
  }
  return {};
}

}  // namespace

namespace {

// The views refer to the text given to ParseSimUnits, so an item must not outlive that text.
struct SimItem {
  std::uint32_t unit = 0;  // 0: every unit
  std::string_view key;
  std::string_view value;
};

// Splits the list into its items, refusing what no unit could take.
std::string SplitItems(std::string_view text, std::vector<SimItem>& items) {
  // Holds unit and key together, so "boot=0,2:boot=1" is allowed as a default and its override,
  // while "2:boot=0,2:boot=1" is refused. Units are compared as numbers, so "02:boot" also counts
  // as the second.
  std::vector<std::pair<std::uint32_t, std::string_view>> seen;
  while (!text.empty()) {
    auto comma = text.find(',');
    const std::string_view first = text.substr(0, comma);
    const std::string_view firstKey = first.substr(0, first.find('='));
    // The numbered form is matched too, so that its file name stays whole and ParseSimUnits can
    // refuse it with the message that explains why.
    if (firstKey == "replay" || firstKey.ends_with(":replay")) {
      // A file's name may hold commas: a piece without an '=' after one is still the name.
      while (comma != std::string_view::npos) {
        const auto next = text.find(',', comma + 1);
        const std::string_view piece =
            text.substr(comma + 1, next == std::string_view::npos ? next : next - comma - 1);
        // In "replay=a,b.bin,latency=5" the piece "b.bin" has no equals sign and joins the name,
        // while "latency=5" ends it, giving the item "replay=a,b.bin". An empty piece also ends
        // it, so that a trailing or doubled comma is still refused.
        if (piece.empty() || piece.find('=') != std::string_view::npos) {
          break;
        }
        comma = next;
      }
    }
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const auto equals = item.find('=');
    // An empty item comes from two commas in a row. "boot=" passes here with an empty value, which
    // is left for the key's own parser to judge.
    if (item.empty() || equals == std::string_view::npos || equals == 0) {
      return FormatText("simulation option '%s': expected KEY=VALUE", std::string(item).c_str());
    }
    // The split is at the first equals sign, so a value may hold more of them.
    SimItem parsed{0, item.substr(0, equals), item.substr(equals + 1)};
    // Keys never hold a colon; values may (leave=chip2:3).
    if (const auto colon = parsed.key.find(':'); colon != std::string_view::npos) {
      // "2:boot" becomes unit 2 and key "boot". Unit 0 is refused because 0 stands for every unit
      // in SimItem, and a typed "0:boot" would otherwise pass for a shared key.
      if (!ParseDecimal(parsed.key.substr(0, colon), parsed.unit) || parsed.unit == 0) {
        return FormatText("simulation option '%s': expected UNIT:KEY=VALUE with UNIT from 1",
                          std::string(item).c_str());
      }
      parsed.key = parsed.key.substr(colon + 1);
    }
    for (const auto& [unit, key] : seen) {
      if (unit == parsed.unit && key == parsed.key) {
        return FormatText("simulation key '%s' is given twice",
                          std::string(item.substr(0, equals)).c_str());
      }
    }
    seen.emplace_back(parsed.unit, parsed.key);
    items.push_back(parsed);
    // The loop stops once the text is empty, so a last comma with nothing behind it has to be
    // caught here: "boot=1," would otherwise read as "boot=1".
    if (comma != std::string_view::npos && text.empty()) {
      return "simulation options end in a comma";
    }
  }
  return {};
}

// What ApplyOption cannot see alone: keys that only say how another fault goes, which alone
// would be silently ignored.
std::string CheckConfig(const SimConfig& config) {
  // Must run after the shared and the numbered keys are both applied, since the two halves may
  // come from different places: in "leave=erase,2:back=500" unit 2 gets its leave from the shared
  // key.
  if (config.backAfterMs && !config.leaveAt) {
    return "back=T needs leave=POINT: it is how long the adapter stays away";
  }
  // A count of 1 equals the default and changes nothing, so read-fail-times=1 passes even without
  // read-fail.
  if (config.readFailTimes != 1 && !config.readFailAt) {
    return "read-fail-times=N needs read-fail=POINT";
  }
  return {};
}

}  // namespace

std::string ParseSimUnits(std::string_view text, std::vector<SimConfig>& out) {
  std::vector<SimItem> items;
  if (std::string error = SplitItems(text, items); !error.empty()) {
    return error;
  }
  std::uint32_t count = 1;
  std::shared_ptr<const Recording> replay;
  // The recording is looked for before the unit count, so that units=N is refused beside a replay
  // whichever of the two comes first in the list.
  for (const SimItem& item : items) {
    if (item.key == "replay") {
      if (item.unit != 0) {
        return "replay=FILE: the recording says which units there are; give it without a unit";
      }
      std::string whyNot;
      replay = LoadRecordingFile(std::string(item.value), whyNot);
      if (!replay) {
        return FormatText("replay=%s: %s", std::string(item.value).c_str(), whyNot.c_str());
      }
      if (replay->units.empty() || replay->units.size() > kMaxSimUnits) {
        return FormatText("replay=%s: the recording holds %u units; one to %u can be played",
                          std::string(item.value).c_str(),
                          static_cast<unsigned>(replay->units.size()),
                          static_cast<unsigned>(kMaxSimUnits));
      }
    }
  }
  for (const SimItem& item : items) {
    if (item.key != "units") {
      continue;
    }
    if (replay) {
      return "units=N: a replay has the units its recording has";
    }
    // SplitItems has refused duplicates, so at most one unnumbered units key sets the count; a
    // numbered one such as "2:units=3" is an error. Without the key the count stays 1, which is
    // how an empty list gives one default adapter.
    if (item.unit != 0 || !ParseDecimal(item.value, count) || count == 0 || count > kMaxSimUnits) {
      return FormatText("units=%s: expected a whole number from 1 to %u",
                        std::string(item.value).c_str(), static_cast<unsigned>(kMaxSimUnits));
    }
  }
  if (replay) {
    count = static_cast<std::uint32_t>(replay->units.size());
  }
  std::vector<SimConfig> units(count);
  for (std::uint32_t u = 0; u < count; ++u) {
    units[u].unit = u + 1;
    if (replay) {
      // All units share the one loaded recording. `replayUnit` is an index from 0, while `unit`
      // counts from 1.
      units[u].replay = replay;
      units[u].replayUnit = u;
    }
    // Unnumbered keys first, so that a unit's own keys win over them.
    for (const bool own : {false, true}) {
      // With "units=2,2:boot=1,boot=0" the first pass sets boot to 0 on both units and the second
      // sets it to 1 on unit 2, although the shared key is written last.
      for (const SimItem& item : items) {
        if (item.key == "units" || item.key == "replay" ||
            (own ? item.unit != u + 1 : item.unit != 0)) {
          continue;
        }
        if (std::string error = ApplyOption(item.key, item.value, units[u]); !error.empty()) {
          // A shared key is wrong for every unit alike, so its message names none; an error in a
          // numbered key names its unit.
          return own ? FormatText("unit %u: %s", static_cast<unsigned>(u + 1), error.c_str())
                     : error;
        }
      }
    }
    if (std::string error = CheckConfig(units[u]); !error.empty()) {
      return count == 1 ? error
                        : FormatText("unit %u: %s", static_cast<unsigned>(u + 1), error.c_str());
    }
  }
  // Items for units past the count matched no unit in the loop above and would be dropped without
  // a word, so "3:boot=1" with two units is refused here.
  for (const SimItem& item : items) {
    if (item.unit > count) {
      return FormatText("simulation option %u:%s: there are only %u units",
                        static_cast<unsigned>(item.unit), std::string(item.key).c_str(),
                        static_cast<unsigned>(count));
    }
  }
  out = std::move(units);
  return {};
}

std::string ParseSimOptions(std::string_view text, SimConfig& out) {
  std::vector<SimConfig> units;
  if (std::string error = ParseSimUnits(text, units); !error.empty()) {
    return error;
  }
  // The list may also ask for several adapters through a recording with more than one unit, and
  // that is refused here as well.
  if (units.size() != 1) {
    return FormatText("units=%u: only one simulated adapter can be made here",
                      static_cast<unsigned>(units.size()));
  }
  out = std::move(units.front());
  return {};
}

namespace {

// A point written back as the key's value reads it.
std::string PointText(const SimPoint& point) {
  if (point.kind == SimPoint::Kind::kSlice) {
    for (const auto& entry : kSliceTargets) {
      if (entry.target == point.target) {
        return FormatText("%s:%u", entry.name, static_cast<unsigned>(point.slice));
      }
    }
  }
  for (const auto& entry : kCommandNames) {
    if (entry.code == point.command) {
      return entry.name;
    }
  }
  return {};
}

// An image goes out in slices as full as they can be.
std::uint64_t SliceCount(std::uint64_t length) { return (length + kSliceSize - 1) / kSliceSize; }

// Chip 1's image is cut at every page as well, since no slice may cross one.
std::uint64_t PagedSliceCount(std::uint64_t length) {
  // Full pages are counted in slices one by one, then the rest. If a page were 256 bytes and a
  // slice 60, an image of 600 bytes would take 2 pages of 5 slices and 2 more for the last 88
  // bytes, 12 in all, where an uncut image would take 10.
  return length / kPageSize * SliceCount(kPageSize) + SliceCount(length % kPageSize);
}

bool IsChip1Command(std::uint8_t code) {
  return code == USBUID_ISP_EFM8_CMD_CHIP1_PREPARE || code == USBUID_ISP_EFM8_CMD_CHIP1_ENABLE ||
         code == USBUID_ISP_EFM8_CMD_CHIP1_ERASE || code == USBUID_ISP_EFM8_CMD_CHIP1_VERIFY ||
         code == USBUID_ISP_EFM8_CMD_CHIP1_END;
}

// What an update from the carried bundle does to one adapter.
class UpdateReach {
 public:
  // Any plan other than '2' or '3' leaves both flags false, so that only image 0 counts as
  // written.
  UpdateReach(const SimConfig& config, char plan, const std::array<std::uint32_t, 5>& length)
      : bootLoader_(config.startInBootLoader), plan_(plan), length_(length) {
    // Found in its boot loader, the adapter has its microcontroller's update finished, and no
    // chip is touched.
    chip1_ = !bootLoader_ && plan == '3';
    chip2_ = !bootLoader_ && plan == '2';
  }

  // Why `item` (KEY=VALUE) of a chip the update leaves alone is never reached.
  std::string ChipNeverReached(const std::string& item) const {
    // Asked first, because in the boot loader the chips are skipped whatever the plan, and naming
    // the plan would give the wrong reason.
    if (bootLoader_) {
      return item + ": never reached: an adapter that starts in its boot loader gets image 0 only";
    }
    return item + ": never reached: the carried firmware writes " +
           (plan_ == '2'   ? "chip 2 and image 0"
            : plan_ == '3' ? "chip 1 and image 0"
                           : "image 0 only");
  }

  std::string CheckPoint(const PointKey& key, const SimPoint& point) const {
    // The configuration keeps the parsed point and not its text, so the message rebuilds KEY=VALUE
    // from the tables.
    const std::string item = std::string(key.name) + "=" + PointText(point);
    if (point.kind == SimPoint::Kind::kSlice) {
      if ((point.target == SimTarget::kChip1 && !chip1_) ||
          (point.target == SimTarget::kChip2 && !chip2_)) {
        return ChipNeverReached(item);
      }
      // Images 1 and 2 are rounded up separately because each is sent as its own file, while their
      // slices share one count. If a slice were 60 bytes, two images of 70 bytes would make 2 + 2
      // = 4 slices, not the 3 that 140 bytes in one piece would give. A point at the last slice is
      // still reached.
      const std::uint64_t last = point.target == SimTarget::kImage0 ? SliceCount(length_[0])
                                 : point.target == SimTarget::kChip1
                                     ? PagedSliceCount(length_[4])
                                     : SliceCount(length_[1]) + SliceCount(length_[2]);
      if (point.slice > last) {
        return FormatText("%s: never reached: the update sends %s %llu slices", item.c_str(),
                          point.target == SimTarget::kImage0  ? "image 0"
                          : point.target == SimTarget::kChip1 ? "chip 1"
                                                              : "chip 2 (images 1 and 2)",
                          static_cast<unsigned long long>(last));
      }
      return {};
    }
    if ((IsChip1Command(point.command) && !chip1_) ||
        (point.command == USBUID_ISP_EFM8_CMD_CHIP2_START && !chip2_)) {
      return ChipNeverReached(item);
    }
    if (point.command == USBUID_ISP_EFM8_CMD_JUMP_ISP) {
      if (bootLoader_) {
        return item +
               ": never reached: an adapter that starts in its boot loader is sent no jump-isp";
      }
      // Leaving, falling silent and a failed write can still happen at jump-isp, since none of
      // them needs an answer.
      if (key.answer) {
        return item + ": never reached: the adapter restarts at jump-isp and answers nothing";
      }
    }
    return {};
  }

  std::string CheckCorruption(const SimCorruption& corruption) const {
    const bool image0 = corruption.target == SimTarget::kImage0;
    const std::string item = FormatText("corrupt=%s:%u", image0 ? "image0" : "image4",
                                        static_cast<unsigned>(corruption.offset));
    if (!image0 && !chip1_) {
      return ChipNeverReached(item);
    }
    const std::uint32_t length = length_[image0 ? 0 : 4];
    // Offsets count from 0, so one equal to the length is already outside: an image of 1000 bytes
    // ends at offset 999.
    if (corruption.offset >= length) {
      return FormatText("%s: never reached: image %d is %u bytes", item.c_str(), image0 ? 0 : 4,
                        static_cast<unsigned>(length));
    }
    return {};
  }

  bool chip1() const { return chip1_; }

 private:
  bool bootLoader_;
  char plan_;
  // A reference, not a copy: the caller's array must outlive this object. CheckUnitFaultsFire
  // keeps to that by using the object only within its own call.
  const std::array<std::uint32_t, 5>& length_;
  bool chip1_ = false;
  bool chip2_ = false;
};

std::string CheckUnitFaultsFire(const SimConfig& config, char plan,
                                const std::array<std::uint32_t, 5>& imageLength) {
  const UpdateReach reach(config, plan, imageLength);
  for (const PointKey& key : kPointKeys) {
    if (const std::optional<SimPoint>& point = config.*key.field) {
      if (std::string error = reach.CheckPoint(key, *point); !error.empty()) {
        return error;
      }
    }
  }
  if (config.corrupt) {
    if (std::string error = reach.CheckCorruption(*config.corrupt); !error.empty()) {
      return error;
    }
  }
  // These two faults have no point of their own, so all that matters is whether chip 1 is written.
  // The back and read-fail-times keys need no test here, as CheckConfig ties them to points that
  // are checked above.
  if (!reach.chip1()) {
    if (config.chip1Error != SimChip1Error::kNone) {
      return reach.ChipNeverReached(config.chip1Error == SimChip1Error::kPrepare
                                        ? "chip1-error=prepare"
                                        : "chip1-error=enable");
    }
    if (config.chip1BusyCount != 0) {
      return reach.ChipNeverReached(
          FormatText("chip1-busy=%u", static_cast<unsigned>(config.chip1BusyCount)));
    }
  }
  return {};
}

}  // namespace

std::string CheckSimFaultsFire(const std::vector<SimConfig>& units, char plan,
                               const std::array<std::uint32_t, 5>& imageLength) {
  for (const SimConfig& config : units) {
    if (std::string error = CheckUnitFaultsFire(config, plan, imageLength); !error.empty()) {
      // The number comes from the configuration itself, where ParseSimUnits has set it from 1 in
      // list order.
      return units.size() == 1
                 ? error
                 : FormatText("unit %u: %s", static_cast<unsigned>(config.unit), error.c_str());
    }
  }
  return {};
}

std::string SimOptionsHelp() {
  // This text is a format string: the two %u take the limits in the order given at the end, and a
  // literal percent sign would have to be doubled. The keys and defaults are written by hand and
  // must be kept in step with ApplyOption and SimConfig.
  return FormatText(
      "      units=1             how many adapters, on USB ports 1-1, 1-2, ...; a key\n"
      "                          written UNIT:KEY=VALUE (2:boot=1) sets that unit's only\n"
      "      version=V308        application firmware version it reports\n"
      "      boot=1              start in the boot loader\n"
      "      pid=f402            USB product id (hex)\n"
      "      bcd=0100            USB version number (hex)\n"
      "      erase-error=1       microcontroller erase fails\n"
      "      chip1-error=prepare|enable  chip 1 step fails\n"
      "      chip1-busy=N        chip 1 erase answers busy N times (up to %u)\n"
      "      corrupt=image0:OFFSET|image4:OFFSET  store that byte altered\n"
      "      leave=POINT         leave the bus there, never come back\n"
      "      back=T              with leave: come back T ms later, powered up afresh\n"
      "                          (in the boot loader once the erase has begun)\n"
      "      silent=POINT        stop answering there, stay attached\n"
      "      read-fail=POINT     the tool's reads fail before the answer there\n"
      "      read-fail-times=1   how many reads fail (1 to %u)\n"
      "      write-fail=POINT    the tool's write of that report fails\n"
      "      wrong-code=POINT    the answer there carries a wrong command code\n"
      "      short=POINT         the answer there is cut to 5 bytes\n"
      "      duplicate=POINT     the answer there arrives twice\n"
      "                          POINT: image-info, jump-isp, erase, checksum, status,\n"
      "                          version, chip1-prepare, chip1-enable, chip1-erase,\n"
      "                          chip1-verify, chip1-end, chip2-start (first arrival),\n"
      "                          or image0|chip1|chip2:K (k-th slice, from 1)\n"
      "      latency=2           answer delay in ms\n"
      "      rejoin=1500         ms from boot loader jump to rejoining the bus\n"
      "      plug-after=MS       plugged in MS ms after start (default: plugged in before)\n"
      "      serial=TEXT         the USB serial number string it reports\n"
      "      identity=0          the system names neither its port nor its serial\n"
      "      replay=FILE         answer as a recording (--record) says, one adapter per\n"
      "                          unit recorded; a request that differs ends the run\n",
      static_cast<unsigned>(kMaxSimChip1Busy), static_cast<unsigned>(kMaxSimReadFails));
}

}  // namespace quellmark
