// Usage page, usage and report lengths of the first top-level application collection, as
// Windows' HID parser reports them, from binary report descriptors.
#include "hid/linux/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/linux/fake_sysfs.h"

namespace quellmark {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins byte runs in the order given, so a case can put items before or after a complete
// descriptor. An inner list such as {0xC0} becomes one byte of that value, not 192 zero bytes,
// because braces pick the vector's list constructor.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// A keyboard-like application collection: page 1, usage 6, 100-byte input report with id 1.
const Bytes kKeyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,
                         0x75, 0x08, 0x95, 0x64, 0x81, 0x02, 0xC0};

// The label only names the case in failure output. The numbers in `expected` are usage page,
// usage, input length and output length; nullopt means the parser must refuse the whole
// descriptor.
struct DescriptorCase {
  const char* label;
  Bytes descriptor;
  std::optional<HidCapabilities> expected;
};

// Lengths count one byte for the report id even where the descriptor declares none, and a
// direction without reports is 0. In the bit case, fields of 3, 5 and 1 bits make 9 bits, rounded
// up to 2 bytes, plus 1 gives 3. In the pop case the field size returns from 16 to 8 bits, so 4
// fields give 4 + 1 = 5; at 16 bits they would give 9.
std::vector<DescriptorCase> Cases() {
  const Bytes adapter = test::AdapterReportDescriptor();
  // The long item's three data bytes look like collection, end and input items, so they must be
  // skipped by length, not parsed. The stray end item follows a complete adapter collection, so
  // the bytes after the first collection are checked too.
  return {
      {"the adapter: id 2, 63 bytes each way", adapter, HidCapabilities{0xFF00, 0x0002, 64, 64}},
      {"unnumbered reports still count an id byte",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x95, 0x04,
        0x91, 0x02, 0xC0},
       HidCapabilities{0xFF00, 0x0001, 9, 5}},
      {"bits round up to bytes",
       {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
        0x75, 0x05, 0x95, 0x01, 0x81, 0x03, 0x75, 0x01, 0x81, 0x02, 0xC0},
       HidCapabilities{0x0001, 0x0002, 3, 0}},
      {"a long item is stepped over", Concat({{0xFE, 0x03, 0xF0, 0xA1, 0xC0, 0x81}, adapter}),
       HidCapabilities{0xFF00, 0x0002, 64, 64}},
      {"only the first application collection counts", Concat({adapter, kKeyboard}),
       HidCapabilities{0xFF00, 0x0002, 64, 64}},
      {"the first collection names the interface", Concat({kKeyboard, adapter}),
       HidCapabilities{0x0001, 0x0006, 101, 0}},
      {"the longest of several numbered reports",
       {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x85, 0x01, 0x95, 0x07, 0x81,
        0x02, 0x85, 0x02, 0x95, 0x3F, 0x81, 0x02, 0x85, 0x03, 0x95, 0x10, 0x81, 0x02, 0xC0},
       HidCapabilities{0xFF00, 0x0002, 64, 0}},
      {"fields of one report add up across nested collections",
       {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x75, 0x08, 0x95,
        0x20, 0x81, 0x02, 0xA1, 0x02, 0x95, 0x1F, 0x81, 0x02, 0xC0, 0xC0},
       HidCapabilities{0xFF00, 0x0002, 64, 0}},
      {"a report longer than 64 bytes",
       {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x02, 0x75, 0x08, 0x96, 0xFF, 0x00, 0x81,
        0x02, 0x91, 0x02, 0xC0},
       HidCapabilities{0xFF00, 0x0002, 256, 256}},
      {"pop restores the report size",
       {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0xA4, 0x75, 0x10, 0xB4,
        0x81, 0x02, 0xC0},
       HidCapabilities{0xFF00, 0x0002, 5, 0}},
      {"an extended usage carries its page",
       {0x05, 0x01, 0x0B, 0x02, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0xC0},
       HidCapabilities{0xFF00, 0x0002, 0, 0}},
      {"a physical top-level collection is not the interface",
       Concat({{0x05, 0x01, 0x09, 0x01, 0xA1, 0x00, 0xC0}, adapter}),
       HidCapabilities{0xFF00, 0x0002, 64, 64}},
      {"empty", {}, std::nullopt},
      {"no application collection", {0x06, 0x00, 0xFF, 0x09, 0x02}, std::nullopt},
      {"end collection without collection", Concat({adapter, {0xC0}}), std::nullopt},
      {"pop without push", Concat({{0xB4}, adapter}), std::nullopt},
      {"truncated long item", {0xFE, 0x05, 0xF0, 0x01, 0x02}, std::nullopt},
      {"a report over 65,535 bytes",
       {0x06, 0x00, 0xFF, 0x09, 0x02, 0xA1, 0x01, 0x75, 0x08, 0x97, 0x00, 0x00, 0x01, 0x00, 0x81,
        0x02, 0xC0},
       std::nullopt},
  };
}

void ExpectCaps(const std::optional<HidCapabilities>& actual,
                const std::optional<HidCapabilities>& expected) {
  // A failed ASSERT returns from this helper only: the dereferences below run only when both sides
  // hold a value, and the table loop still goes on to its next case.
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (expected) {
    EXPECT_EQ(actual->usagePage, expected->usagePage);
    EXPECT_EQ(actual->usage, expected->usage);
    EXPECT_EQ(actual->inputReportLength, expected->inputReportLength);
    EXPECT_EQ(actual->outputReportLength, expected->outputReportLength);
  }
}

TEST(ReportDescriptorTest, Table) {
  for (const DescriptorCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    ExpectCaps(ParseReportDescriptor(c.descriptor), c.expected);
  }
}

// Every cut of the adapter's descriptor, each in a buffer of exactly its length so that the
// address sanitizer sees any read past the end.
TEST(ReportDescriptorTest, EveryTruncationIsRefused) {
  const Bytes adapter = test::AdapterReportDescriptor();
  // Runs from the empty buffer to one byte short of the whole; the full length is left out because
  // the table expects it to parse.
  for (std::size_t length = 0; length < adapter.size(); ++length) {
    SCOPED_TRACE(length);
    const Bytes cut(adapter.begin(), adapter.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(ParseReportDescriptor(cut).has_value());
  }
}

}  // namespace
}  // namespace quellmark
