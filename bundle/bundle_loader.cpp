#include "bundle/bundle_loader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/text_format.h"
#include "bundle/bundle_format.h"
#include "bundle/held_file.h"
#include "bundle/pe_image.h"

namespace quellmark {
namespace {

using enum BundleLoadError;

BundleLoadError Fail(BundleInfo& info, BundleLoadError code) {
  info.exeFile.reset();
  return code;
}

// Where the search window ends: the file's end, or, in a Windows program signed after the
// bundle was appended, where its certificate table begins, so that a signature of any size
// leaves the bundle in the window. Nothing when the headers cannot be read.
std::optional<std::uint32_t> WindowEnd(ExeFile& file, std::uint32_t exeSize) {
  std::array<std::uint8_t, kPeHeadReadSize> head{};
  if (!ReadExactAt(file, 0, head)) {
    return std::nullopt;
  }
  const std::optional<PeHeaders> pe = ParsePeHeaders(head);
  const std::optional<std::uint32_t> signature =
      pe ? SignatureStartAtEnd(*pe, exeSize) : std::nullopt;
  return signature.value_or(exeSize);
}

}  // namespace

std::string BundleLoadErrorLine(BundleLoadError error) {
  return FormatText("ISP error %d!", static_cast<int>(error));
}

BundleLoadError TryLoadBundle(BundleInfo& info, const BundleLoaderSeams& seams) {
  info.exeFile = seams.openExecutable ? seams.openExecutable() : nullptr;
  if (!info.exeFile) {
    return Fail(info, kCannotOpen);
  }

  // A file smaller than the window (or one the system cannot size) cannot hold a well-formed
  // bundle; reading "the last 512 KiB" of it would start before the file.
  const std::optional<std::uint64_t> size = info.exeFile->Size();
  if (!size || *size > UINT32_MAX) {
    return Fail(info, kWindowRead);
  }
  info.exeSize = static_cast<std::uint32_t>(*size);
  if (info.exeSize < kSearchWindowSize) {
    return Fail(info, kWindowRead);
  }
  const std::optional<std::uint32_t> windowEnd = WindowEnd(*info.exeFile, info.exeSize);
  if (!windowEnd || *windowEnd < kSearchWindowSize) {
    return Fail(info, kWindowRead);
  }
  const std::uint32_t windowStart = *windowEnd - kSearchWindowSize;
  // Filled by the read before anything looks at it: zeroing 512 KiB first would cost as much
  // as summing both images.
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kSearchWindowSize);
  const std::span<std::uint8_t> window(buffer.get(), kSearchWindowSize);
  if (!ReadExactAt(*info.exeFile, windowStart, window)) {
    return Fail(info, kWindowRead);
  }

  const HeaderScan scan = ScanHeaders(window);
  if (scan.count == 0) {
    return Fail(info, kNoHeader);
  }
  // A lone match in the window's last 33 bytes is not a whole header; its id fields would lie
  // past the window.
  const std::uint32_t first = scan.positions[0];
  if (first + kHeaderSize > kSearchWindowSize) {
    return Fail(info, kBadLayout);
  }
  BundleHeader header;
  std::copy_n(window.begin() + first, kHeaderSize,
              reinterpret_cast<std::uint8_t*>(header.bytes.data()));

  // The ids are parsed before the count is checked, so a bundle with a stray header still
  // leaves both ids set and detection can report the adapter it finds.
  if (ParseHex4(&header.bytes[kVendorIdPos], info.bundleVendorId) != 0) {
    return Fail(info, kBadVendorId);
  }
  if (ParseHex4(&header.bytes[kProductIdPos], info.bundleProductId) != 0) {
    return Fail(info, kBadProductId);
  }
  if (scan.count != kHeaderCount) {
    return Fail(info, kBadLayout);
  }
  // Headers closer than a header's length would give a negative image length.
  for (std::size_t k = 0; k < kImageCount; ++k) {
    if (scan.positions[k + 1] - scan.positions[k] < kHeaderSize) {
      return Fail(info, kBadLayout);
    }
  }

  for (std::size_t k = 0; k < kImageCount; ++k) {
    info.imageLength[k] =
        scan.positions[k + 1] - scan.positions[k] - static_cast<std::uint32_t>(kHeaderSize);
    info.imageOffset[k] = windowStart + scan.positions[k] + static_cast<std::uint32_t>(kHeaderSize);
  }
  info.fileVersion[0] = static_cast<std::uint8_t>(header.bytes[kVersionLetterPos]);
  for (std::size_t d = 0; d < 3; ++d) {
    info.fileVersion[d + 1] = static_cast<std::uint8_t>(header.bytes[kVersionDigitsPos + d] - '0');
  }

  // The whole bundle lies in the window, so the record is checked from it without another read.
  // A closing header cut off by the window's end (only its pattern is needed) has no trailer.
  const std::size_t closingEnd = std::size_t{scan.positions[kImageCount]} + kHeaderSize;
  if (closingEnd < window.size()) {
    info.integrity =
        CheckIntegrityRecord(window.subspan(first, closingEnd - first), window.subspan(closingEnd));
  }
  if (info.integrity == IntegrityState::kMismatch || info.integrity == IntegrityState::kMalformed) {
    return Fail(info, kBadLayout);
  }
  if (info.integrity == IntegrityState::kHolds) {
    const auto digits = window.subspan(closingEnd + kIntegrityMagic.size(), 64);
    info.sha256.assign(digits.begin(), digits.end());
  }

  // Every image lies in the window, so the sums come from the bytes already checked.
  const auto image = [&](std::size_t k) {
    return window.subspan(scan.positions[k] + kHeaderSize, info.imageLength[k]);
  };
  info.image0Sum = AdditiveChecksum(image(0));
  info.image4Sum = AdditiveChecksum(image(4));

  info.planCode = header.bytes[kPlanPos];
  const auto& h = header.bytes;
  std::string label = FormatText("Code Ver:%c%c%c%c", h[3], h[4], h[5], h[6]);
  label += FormatText("  %c%c%c%c%c%c%c%c%c%c", h[8], h[9], h[10], h[11], h[12], h[13], h[14],
                      h[15], h[16], h[17]);
  if (seams.setVersionLabel) {
    seams.setVersionLabel(label);
  }
  // An update sends the bytes checked here, never the file again: a program started from a
  // share or a stick that goes away, or a file replaced after the check, changes nothing.
  info.exeFile =
      std::make_unique<HeldFile>(std::move(buffer), kSearchWindowSize, windowStart, info.exeSize);
  info.bundleLoaded = true;
  return kNone;
}

}  // namespace quellmark
