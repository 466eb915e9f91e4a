/*
 * Composes firmware bundles and checks them, and checks whether a program can carry one, all on
 * bytes in memory. BuildBundleBytes makes a bundle from header fields and images. For appending,
 * the order is fixed: CheckBundleBytes validates the bundle and fills a BundleLayout, CarriedBytes
 * uses that layout to attach a new integrity record, and CheckAppend tries the result behind the
 * program's bytes. The checks share one aim, that the header patterns in the part of the file the
 * loader searches are the bundle's own six and no others. They report by string, where empty means
 * success.
 */
#include "tools/packer/packer.h"

#include <algorithm>
#include <climits>

#include "base/text_format.h"
#include "bundle/integrity_record.h"

namespace quellmark {
namespace {

// "header 2, byte 22" or "image 1, offset 7": where a bundle offset lies, in the terms a release
// engineer fixes images in.
std::string DescribeBundleOffset(const std::array<std::size_t, kHeaderCount>& headerOffsets,
                                 std::size_t pos) {
  // Goes from the last header down, so the first one at or before `pos` is the one it belongs to.
  // `k-- > 0` tests before it decrements, which lets the unsigned index reach 0 and stop.
  for (std::size_t k = kHeaderCount; k-- > 0;) {
    if (pos < headerOffsets[k]) {
      continue;
    }
    const std::size_t rel = pos - headerOffsets[k];
    // No image follows the closing header, so an offset behind it is still given relative to that
    // header.
    if (rel < kHeaderSize || k == kImageCount) {
      return FormatText("header %zu, byte %zu", k, rel);
    }
    return FormatText("image %zu, offset %zu", k, rel - kHeaderSize);
  }
  return FormatText("bundle offset %zu", pos);
}

// A header must be what ComposeHeader would write for the fields it shows: that checks every
// field and every '/' in one comparison, so the packer accepts exactly what it builds.
std::string CheckHeaderLayout(std::span<const std::uint8_t> header) {
  // Expects a span of kHeaderSize bytes: the field positions are read without a length check of
  // their own.
  const auto text = [&](std::size_t pos, std::size_t length) {
    return std::string(reinterpret_cast<const char*>(header.data() + pos), length);
  };
  HeaderFields fields;
  fields.versionLetter = static_cast<char>(header[kVersionLetterPos]);
  fields.versionDigits = text(kVersionDigitsPos, 3);
  fields.date = text(kDatePos, kDateLength);
  fields.makerTag = text(kMakerTagPos, 2);
  fields.vendorId = text(kVendorIdPos, 4);
  fields.productId = text(kProductIdPos, 4);
  fields.plan = static_cast<char>(header[kPlanPos]);
  BundleHeader composed;
  std::string error = ComposeHeader(fields, composed);
  if (!error.empty()) {
    return error;
  }
  const auto* expected = reinterpret_cast<const std::uint8_t*>(composed.bytes.data());
  const auto mismatch = std::mismatch(header.begin(), header.end(), expected).first;
  // The fields in `composed` were copied from this very header, so they match themselves; a
  // difference can only lie in a separator between them, which is why the message can name '/'.
  if (mismatch != header.end()) {
    return FormatText("byte %td should be '/'", mismatch - header.begin());
  }
  return {};
}

}  // namespace

std::string BuildBundleBytes(const HeaderFields& fields,
                             const std::array<std::vector<std::uint8_t>, kImageCount>& images,
                             const std::array<std::string, kImageCount>& imageNames,
                             std::vector<std::uint8_t>& bundle) {
  // Cleared first and filled only at the end, so after any error `bundle` is empty rather than
  // half made.
  bundle.clear();
  BundleHeader header;
  if (std::string error = ComposeHeader(fields, header); !error.empty()) {
    return error;
  }
  std::array<std::uintmax_t, kImageCount> lengths{};
  for (std::size_t k = 0; k < kImageCount; ++k) {
    lengths[k] = images[k].size();
  }
  if (std::string error = CheckImageLengths(fields.plan, lengths); !error.empty()) {
    return error;
  }
  ImageSet set;
  for (std::size_t k = 0; k < kImageCount; ++k) {
    // Each image is searched alone before they are joined, with no offsets allowed, so the message
    // can give the file's name and an offset inside that file.
    if (const auto at = FindStrayPattern(images[k], {})) {
      return FormatText(
          "image %zu (%s) holds the header pattern ('5','A' and 'Q','Z' 19 bytes on) at offset "
          "%zu of that image; the loader would take it for a header",
          k, imageNames[k].c_str(), *at);
    }
    set[k] = images[k];
  }
  const auto offsets = HeaderOffsets(set);
  // offsets[kImageCount] is where the closing header starts. The integrity record is counted too,
  // so that a bundle which could not be carried together with its record is refused at build time.
  const std::size_t total = offsets[kImageCount] + kHeaderSize + kIntegrityRecordSize;
  if (total > kSearchWindowSize) {
    return FormatText(
        "the bundle would be %zu bytes (images of %zu, %zu, %zu, %zu and %zu bytes, six "
        "%zu-byte headers and the %zu-byte integrity record); the loader searches only a file's "
        "last %u bytes",
        total, images[0].size(), images[1].size(), images[2].size(), images[3].size(),
        images[4].size(), kHeaderSize, kIntegrityRecordSize, kSearchWindowSize);
  }
  std::vector<std::uint8_t> assembled = AssembleBundle(header, set);
  // Images are clean on their own, so a stray here starts in a header's id fields and ends in
  // the image behind it.
  if (const auto at = FindStrayPattern(assembled, offsets)) {
    return FormatText(
        "a header pattern forms across a boundary: it starts at %s and ends at %s (bundle "
        "offset %zu); change the ids or that image",
        DescribeBundleOffset(offsets, *at).c_str(),
        DescribeBundleOffset(offsets, *at + kPatternSpan - 1).c_str(), *at);
  }
  bundle = std::move(assembled);
  return {};
}

// Finds the headers by their pattern alone, then proves the structure around them step by step;
// each test makes the arithmetic of the next ones valid, so their order matters. `layout` is
// filled along the way and means something only when the result is empty.
std::string CheckBundleBytes(std::span<const std::uint8_t> bundle, const std::string& bundleName,
                             BundleLayout& layout) {
  const char* name = bundleName.c_str();
  if (bundle.size() > kSearchWindowSize) {
    return FormatText(
        "%s is %zu bytes; a bundle must fit in the %u bytes the loader searches, so this is not "
        "one",
        name, bundle.size(), kSearchWindowSize);
  }
  std::vector<std::size_t> starts;
  // Written as a sum because `bundle.size() - kPatternSpan` would wrap round for a file shorter
  // than the pattern. Such a file runs no rounds and fails the count below.
  for (std::size_t i = 0; i + kPatternSpan <= bundle.size(); ++i) {
    if (HeaderPatternAt(bundle, i)) {
      starts.push_back(i);
    }
  }
  // An exact count also refuses a bundle with the pattern inside an image, since that would be a
  // seventh. After this test front(), back() and the indexes up to kHeaderCount - 1 are valid.
  if (starts.size() != kHeaderCount) {
    return FormatText(
        "%s is not a firmware bundle: it holds %zu header patterns, a bundle holds exactly %zu "
        "(one before each of the five images and a closing one)",
        name, starts.size(), kHeaderCount);
  }
  if (starts.front() != 0) {
    return FormatText(
        "%s is not a firmware bundle: it does not begin with a header (the first "
        "one is at offset %zu)",
        name, starts.front());
  }
  const std::size_t closingEnd = starts.back() + kHeaderSize;
  // The pattern is shorter than a header, so it can match although the file ends inside the
  // closing header. subspan and first below need closingEnd to lie within the file.
  if (closingEnd > bundle.size()) {
    return FormatText("%s is not a firmware bundle: its closing header at offset %zu is cut off",
                      name, starts.back());
  }
  const std::span<const std::uint8_t> trailer = bundle.subspan(closingEnd);
  const IntegrityState record = CheckIntegrityRecord(bundle.first(closingEnd), trailer);
  // Tested before the general trailer check so that a changed bundle gets its own message instead
  // of being called no bundle at all.
  if (record == IntegrityState::kMismatch) {
    return FormatText(
        "%s: its integrity record does not match its bytes; the bundle changed after it was "
        "built",
        name);
  }
  // Two endings pass: nothing behind the closing header, or one integrity record that holds. A
  // valid record with even one byte more after it is refused.
  if (!trailer.empty() &&
      (record != IntegrityState::kHolds || trailer.size() != kIntegrityRecordSize)) {
    return FormatText(
        "%s is not a firmware bundle: its closing header at offset %zu does not end at the last "
        "byte and what follows is not an integrity record alone (the file has %zu bytes)",
        name, starts.back(), bundle.size());
  }
  for (std::size_t k = 0; k + 1 < kHeaderCount; ++k) {
    // Keeps the image lengths computed below from wrapping, as they subtract kHeaderSize from this
    // distance. A distance of exactly kHeaderSize passes and gives an image of length 0, which is
    // left to CheckImageLengths.
    if (starts[k + 1] - starts[k] < kHeaderSize) {
      return FormatText(
          "%s is not a firmware bundle: headers %zu and %zu overlap (offsets %zu "
          "and %zu)",
          name, k, k + 1, starts[k], starts[k + 1]);
    }
  }
  for (std::size_t k = 0; k < kHeaderCount; ++k) {
    // The whole header lies inside the bundle: the distance check covers the first five, the
    // closingEnd check the last.
    const std::string error = CheckHeaderLayout(bundle.subspan(starts[k], kHeaderSize));
    if (!error.empty()) {
      return FormatText("%s is not a firmware bundle: header %zu at offset %zu is malformed: %s",
                        name, k, starts[k], error.c_str());
    }
    layout.headerOffsets[k] = starts[k];
  }
  for (std::size_t k = 0; k < kImageCount; ++k) {
    layout.imageLengths[k] = starts[k + 1] - starts[k] - kHeaderSize;
  }
  std::copy_n(bundle.begin(), kHeaderSize,
              reinterpret_cast<std::uint8_t*>(layout.header0.bytes.data()));
  // Ends with the closing header and leaves out a record the file may have, so CarriedBytes hashes
  // the same bytes whether or not there was one.
  layout.bundleSize = closingEnd;
  std::array<std::uintmax_t, kImageCount> lengths{};
  std::copy(layout.imageLengths.begin(), layout.imageLengths.end(), lengths.begin());
  if (std::string error = CheckImageLengths(layout.header0.bytes[kPlanPos], lengths);
      !error.empty()) {
    return FormatText("%s cannot flash: %s", name, error.c_str());
  }
  // The first size test counted the file as it is; one that came without a record can pass that
  // and still be too long once CarriedBytes adds it.
  if (closingEnd + kIntegrityRecordSize > kSearchWindowSize) {
    return FormatText(
        "%s is %zu bytes; with its %zu-byte integrity record it would not fit in the %u bytes "
        "the loader searches",
        name, closingEnd, kIntegrityRecordSize, kSearchWindowSize);
  }
  return {};
}

// Needs the layout CheckBundleBytes filled for this same bundle. An empty result means the record
// could not be composed, so a caller has to test for it before using the bytes.
std::vector<std::uint8_t> CarriedBytes(std::span<const std::uint8_t> bundle,
                                       const BundleLayout& layout) {
  const std::span<const std::uint8_t> own = bundle.first(layout.bundleSize);
  const std::vector<std::uint8_t> record = ComposeIntegrityRecord(own);
  if (record.empty()) {
    return {};
  }
  std::vector<std::uint8_t> carried(own.begin(), own.end());
  carried.insert(carried.end(), record.begin(), record.end());
  return carried;
}

// `carried` must be what CarriedBytes returned and `layout` must belong to the same bundle.
// CheckBundleBytes has then made sure that bundle and record fit the window, so the subtractions
// from kSearchWindowSize below do not wrap.
std::string CheckAppend(std::span<const std::uint8_t> exe, const std::string& exeName,
                        std::span<const std::uint8_t> carried, const BundleLayout& layout) {
  const char* name = exeName.c_str();
  // Every appended bundle ends with its closing header, or with the integrity record right
  // behind it, so a header there means one is there already; a second one behind it would
  // hide the first only by accident.
  const auto headerEndsAt = [&](std::size_t end) {
    return end >= kHeaderSize && HeaderPatternAt(exe, end - kHeaderSize);
  };
  const std::size_t beforeRecord =
      exe.size() >= kIntegrityRecordSize ? exe.size() - kIntegrityRecordSize : 0;
  // Only the magic is compared, not the hash: a program whose bundle was damaged still counts as
  // carrying one. The size test comes first because beforeRecord is a mere 0 for a shorter file.
  const bool endsWithRecord = exe.size() >= kIntegrityRecordSize &&
                              std::equal(kIntegrityMagic.begin(), kIntegrityMagic.end(),
                                         exe.begin() + static_cast<std::ptrdiff_t>(beforeRecord));
  if (headerEndsAt(exe.size()) || (endsWithRecord && headerEndsAt(beforeRecord))) {
    return FormatText(
        "%s already carries a firmware bundle (a header ends at its last byte or before its "
        "integrity record); use 'quellmark-pack replace' to swap it or 'quellmark-pack strip' "
        "to remove it",
        name);
  }
  const std::size_t total = exe.size() + carried.size();
  // Passing this also means the program has at least kSearchWindowSize - carried.size() bytes,
  // which the window built below takes from its end.
  if (total < kSearchWindowSize) {
    return FormatText(
        "%s (%zu bytes) and the bundle with its record (%zu bytes) make %zu bytes; the loader "
        "reads a file's last "
        "%u bytes, so the program must be at least %zu bytes long",
        name, exe.size(), carried.size(), total, kSearchWindowSize,
        kSearchWindowSize - carried.size());
  }
  // UINT32_MAX itself, 4 GiB - 1, still passes.
  if (total > UINT32_MAX) {
    return FormatText(
        "%s with the bundle would be %zu bytes; the loader handles files up to "
        "4 GiB - 1",
        name, total);
  }
  // The window the loader will read, and where the six headers will sit in it.
  const std::size_t exePart = kSearchWindowSize - carried.size();
  // The file offset of the window's first byte. With a window of 100 bytes, a program of 250 and
  // 30 carried, exePart is 70 and windowStart 180: a match at window offset 5 is file offset 185,
  // and the bundle's first header sits at window offset 70.
  const std::size_t windowStart = exe.size() - exePart;
  std::vector<std::uint8_t> window(exe.end() - static_cast<std::ptrdiff_t>(exePart), exe.end());
  window.insert(window.end(), carried.begin(), carried.end());
  std::array<std::size_t, kHeaderCount> allowed{};
  for (std::size_t k = 0; k < kHeaderCount; ++k) {
    allowed[k] = exePart + layout.headerOffsets[k];
  }
  // Searches program and bundle joined, because a pattern may begin in the program's last bytes
  // and end in the bundle, where a search of either part alone would miss it.
  const auto at = FindStrayPattern(window, allowed);
  if (!at) {
    return {};
  }
  // Decided by where the pattern starts, so one that crosses the seam is reported as the
  // program's.
  if (*at < exePart) {
    return FormatText(
        "%s's own bytes hold a header pattern at file offset %zu, inside the last %u bytes the "
        "loader searches once the bundle is appended; the loader would take it for a header",
        name, windowStart + *at, kSearchWindowSize);
  }
  // Taking exePart off turns the window offset back into a bundle offset, which
  // DescribeBundleOffset expects.
  return FormatText("the bundle holds a header pattern at %s, which is not one of its headers",
                    DescribeBundleOffset(layout.headerOffsets, *at - exePart).c_str());
}

}  // namespace quellmark
