/*
 * Reduces a binary HID report descriptor to the usage and report lengths of its first top-level
 * application collection. One pass walks the items: global items update a running state, the first
 * local usage is kept until the next main item, and main items open and close collections or add
 * bits to the totals per report id. The totals become byte lengths only at the end, since fields
 * of one report may be spread over many items. A malformed item ends the parse with nullopt, never
 * with partial capabilities.
 */
#include "hid/linux/report_descriptor.h"

#include <cstddef>
#include <map>
#include <vector>

namespace quellmark {
namespace {

enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2, kReserved = 3 };

// Main item tags.
constexpr std::uint8_t kInput = 0x8;
constexpr std::uint8_t kOutput = 0x9;
constexpr std::uint8_t kCollection = 0xA;
constexpr std::uint8_t kEndCollection = 0xC;
// Global item tags.
constexpr std::uint8_t kUsagePage = 0x0;
constexpr std::uint8_t kReportSize = 0x7;
constexpr std::uint8_t kReportId = 0x8;
constexpr std::uint8_t kReportCount = 0x9;
constexpr std::uint8_t kPush = 0xA;
constexpr std::uint8_t kPop = 0xB;
// Local item tags.
constexpr std::uint8_t kUsage = 0x0;

constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::uint32_t kApplication = 0x01;

// Longest report, in bits, whose byte count plus the id byte still fits 16 bits.
constexpr std::uint64_t kMaxReportBits = (0xFFFFull - 1) * 8;

// Stays in force from one main item to the next until an item changes it; Push and Pop save and
// restore all four values together.
struct GlobalState {
  std::uint32_t usagePage = 0;
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint32_t reportId = 0;  // 0: the reports are not numbered
};

struct Usage {
  std::uint32_t value = 0;
  bool extended = false;  // a 4-byte usage carries its own page in the high half
};

// Bits per report id of one kind (input or output) within the first application collection.
class ReportBits {
 public:
  bool Add(std::uint32_t reportId, std::uint64_t bits) {
    std::uint64_t& total = bits_[reportId];
    // The total never exceeds the limit, so the subtraction cannot wrap, whereas adding first
    // could overflow for a huge `bits`.
    if (bits > kMaxReportBits - total) {
      return false;
    }
    total += bits;
    return true;
  }
  std::uint16_t ByteLength() const {
    std::uint64_t longest = 0;
    bool any = false;
    for (const auto& [id, bits] : bits_) {
      any = true;
      longest = bits > longest ? bits : longest;
    }
    // Rounds up to whole bytes and adds the id byte: 64 fields of 8 bits are 512 bits, giving 64 +
    // 1 = 65. An item of zero bits still counts as a report, of length 1.
    return any ? static_cast<std::uint16_t>((longest + 7) / 8 + 1) : 0;
  }

 private:
  std::map<std::uint32_t, std::uint64_t> bits_;
};

std::uint32_t LittleEndian(std::span<const std::uint8_t> data) {
  std::uint32_t value = 0;
  for (std::size_t i = data.size(); i-- > 0;) {
    value = (value << 8) | data[i];
  }
  return value;
}

}  // namespace

std::optional<HidCapabilities> ParseReportDescriptor(std::span<const std::uint8_t> descriptor) {
  GlobalState global;
  std::vector<GlobalState> pushed;
  std::optional<Usage> firstUsage;  // the first usage since the last main item
  std::size_t depth = 0;
  bool inFirstApplication = false;
  std::optional<HidCapabilities> caps;
  ReportBits inputBits;
  ReportBits outputBits;

  std::size_t pos = 0;
  while (pos < descriptor.size()) {
    const std::uint8_t prefix = descriptor[pos];
    if (prefix == kLongItemPrefix) {
      // No long item tag is defined; only its length matters, to step over it.
      if (descriptor.size() - pos < 3) {
        return std::nullopt;
      }
      // The byte after the prefix is the data length and the third is the tag, hence 3 + length in
      // all.
      const std::size_t length = descriptor[pos + 1];
      if (descriptor.size() - pos - 3 < length) {
        return std::nullopt;
      }
      pos += 3 + length;
      continue;
    }
    const std::size_t sizeCode = prefix & 0x3u;
    // Two bits encode sizes 0, 1, 2 and 4. For the bytes 75 08, prefix 0x75 gives size 1, type 1
    // (global) and tag 7, so the report size becomes 8.
    const std::size_t size = sizeCode == 3 ? 4 : sizeCode;
    if (descriptor.size() - pos - 1 < size) {
      return std::nullopt;
    }
    const std::uint32_t data = LittleEndian(descriptor.subspan(pos + 1, size));
    const auto type = static_cast<ItemType>((prefix >> 2) & 0x3u);
    const auto tag = static_cast<std::uint8_t>(prefix >> 4);
    pos += 1 + size;

    switch (type) {
      case kMain:
        if (tag == kCollection) {
          // Only a collection opened at depth 0 can qualify, and `caps` once set shuts out later
          // ones; their items are still walked, so an error there fails the parse too.
          if (depth == 0 && !caps && data == kApplication) {
            // A 4-byte usage 0xFF000001 gives page 0xFF00 and usage 1. A shorter one takes the
            // page in force here, at the Collection item, even if it was set after the usage.
            // Without a usage, 0 is reported.
            const Usage usage = firstUsage.value_or(Usage{});
            caps = HidCapabilities{};
            caps->usagePage =
                static_cast<std::uint16_t>(usage.extended ? usage.value >> 16 : global.usagePage);
            caps->usage = static_cast<std::uint16_t>(usage.value & 0xFFFFu);
            inFirstApplication = true;
          }
          ++depth;
        } else if (tag == kEndCollection) {
          if (depth == 0) {
            return std::nullopt;
          }
          if (--depth == 0) {
            inFirstApplication = false;
          }
        } else if ((tag == kInput || tag == kOutput) && inFirstApplication) {
          // Widened before multiplying, as the product of two 32-bit values may need 64 bits.
          const std::uint64_t bits = std::uint64_t{global.reportSize} * global.reportCount;
          ReportBits& kind = tag == kInput ? inputBits : outputBits;
          if (!kind.Add(global.reportId, bits)) {
            return std::nullopt;
          }
        }
        // Local items apply to one main item only, so a usage meant for an input field must not
        // name a later collection.
        firstUsage.reset();
        break;
      case kGlobal:
        switch (tag) {
          case kUsagePage:
            global.usagePage = data;
            break;
          case kReportSize:
            global.reportSize = data;
            break;
          case kReportId:
            global.reportId = data;
            break;
          case kReportCount:
            global.reportCount = data;
            break;
          case kPush:
            pushed.push_back(global);
            break;
          case kPop:
            if (pushed.empty()) {
              return std::nullopt;
            }
            global = pushed.back();
            pushed.pop_back();
            break;
          default:
            break;
        }
        break;
      case kLocal:
        if (tag == kUsage && !firstUsage) {
          firstUsage = Usage{data, size == 4};
        }
        break;
      case kReserved:
        break;
    }
  }
  if (depth != 0 || !caps) {
    return std::nullopt;
  }
  caps->inputReportLength = inputBits.ByteLength();
  caps->outputReportLength = outputBits.ByteLength();
  return caps;
}

}  // namespace quellmark
