/*
 * Reads the bundle's bytes back through the held file and hashes them afresh, so the result does
 * not depend on any integrity record.
 */
#include "bundle/bundle_digest.h"

#include <cstdint>
#include <vector>

#include "bundle/bundle_format.h"
#include "bundle/sha256.h"

namespace quellmark {

std::string BundleSha256Hex(const BundleInfo& bundle) {
  if (!bundle.bundleLoaded || bundle.exeFile == nullptr || bundle.imageOffset[0] < kHeaderSize) {
    return {};
  }
  const std::uint64_t begin = bundle.imageOffset[0] - kHeaderSize;
  // Widened to 64 bits before adding, so offset plus length cannot wrap at 32.
  const std::uint64_t end =
      std::uint64_t{bundle.imageOffset[4]} + bundle.imageLength[4] + kHeaderSize;
  // The order matters: with `end` below `begin`, the unsigned difference would wrap to a huge
  // value.
  if (end <= begin || end - begin > kSearchWindowSize) {
    return {};
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end - begin));
  Sha256Digest digest{};
  if (!ReadExactAt(*bundle.exeFile, begin, bytes) || !Sha256({bytes}, digest)) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

}  // namespace quellmark
