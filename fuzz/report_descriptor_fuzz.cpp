// Report descriptors come from whatever device is plugged in. The parser must never read
// outside the bytes it is given (ASan watches an allocation of exactly the input's size),
// overflow or recurse without bound, whatever the bytes say.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hid/linux/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> exact(data, data + size);
  static_cast<void>(quellmark::ParseReportDescriptor(std::span<const std::uint8_t>(exact)));
  return 0;
}
