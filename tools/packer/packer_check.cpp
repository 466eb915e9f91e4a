/*
 * Runs the product's bundle loader on a file and turns what it reports into refusal texts and
 * verdicts for the packing steps. RunLoader gathers the error, the bundle info and the version
 * label into one LoadOutcome, which the other functions read without running the loader again,
 * except CheckWithLoader, which does its own run on a freshly written file. LocateCarriedBundle
 * needs an outcome whose error is kNone, so its caller tests that first. Checks that can refuse
 * return a message, and an empty string means success.
 */
#include "tools/packer/packer_check.h"

#include <algorithm>

#include "base/text_format.h"

namespace quellmark {
LoadOutcome RunLoader(const std::function<std::unique_ptr<ExeFile>()>& open) {
  LoadOutcome outcome;
  BundleLoaderSeams seams;
  seams.openExecutable = open;
  seams.setVersionLabel = [&outcome](const std::string& label) { outcome.label = label; };
  outcome.error = TryLoadBundle(outcome.info, seams);
  return outcome;
}

std::string ExplainLoadError(const LoadOutcome& outcome) {
  using enum BundleLoadError;
  switch (outcome.error) {
    case kNone:
      return "the loader accepts it";
    case kCannotOpen:
      return "the file cannot be opened";
    case kNoHeader:
      return FormatText("nothing in its last %u bytes looks like a header", kSearchWindowSize);
    case kWindowRead:
      return FormatText("it is shorter than %u bytes, larger than 4 GiB, or its end cannot be read",
                        kSearchWindowSize);
    case kBadLayout:
      // One code covers three different faults, and info.integrity tells them apart. That is why
      // the outcome keeps info even when the load failed.
      if (outcome.info.integrity == IntegrityState::kMismatch) {
        return "its integrity record does not match the bundle: a byte of the bundle changed "
               "after it was packed";
      }
      if (outcome.info.integrity == IntegrityState::kMalformed) {
        return "the bytes after its closing header begin like an integrity record but are not "
               "a whole one";
      }
      return FormatText("its last %u bytes do not hold six well-spaced headers", kSearchWindowSize);
    case kBadVendorId:
      return "the first header's vendor id is not four hexadecimal digits";
    case kBadProductId:
      return "the first header's product id is not four hexadecimal digits";
  }
  return "the loader refuses it";
}

PackResult LoaderRefused(const std::string& exePath, const LoadOutcome& outcome, const char* what) {
  return {false, FormatText("%s: %s: %s", exePath.c_str(), what, ExplainLoadError(outcome).c_str()),
          outcome.error};
}

std::string LocateCarriedBundle(const std::string& exePath, const LoadOutcome& outcome,
                                std::span<const std::uint8_t> exe, bool signatureDropped,
                                std::size_t& start) {
  const BundleInfo& info = outcome.info;
  // The loader reports where image 0's bytes begin, and header 0 lies directly before them, so the
  // bundle starts one header earlier.
  start = info.imageOffset[0] - kHeaderSize;
  // The last kHeaderSize is the closing header behind image 4. Widening the offset first makes the
  // whole sum run in size_t.
  std::size_t end = std::size_t{info.imageOffset[4]} + info.imageLength[4] + kHeaderSize;
  if (info.integrity == IntegrityState::kHolds) {
    end += kIntegrityRecordSize;
  }
  // A signing tool starts the certificate table on an 8-byte boundary, padding with zeros.
  const bool alignment = signatureDropped && end <= exe.size() && exe.size() - end < 8 &&
                         std::all_of(exe.begin() + static_cast<std::ptrdiff_t>(end), exe.end(),
                                     [](std::uint8_t b) { return b == 0; });
  // Without a dropped signature the bundle must end exactly at the end of the file. With one, an
  // end of 1000 in a file of 1004 bytes passes if the last four are zero, while 1008 bytes are
  // refused because 8 is not fewer than 8.
  if (end != info.exeSize && !alignment) {
    return FormatText(
        "%s: %u bytes follow the bundle (it ends at offset %zu); removing the bundle would "
        "remove them too",
        exePath.c_str(), static_cast<unsigned>(info.exeSize - end), end);
  }
  return {};
}

std::string CheckWithLoader(const std::string& path, std::size_t exeSize,
                            std::span<const std::uint8_t> carried, const BundleLayout& layout,
                            const PackerSeams& seams) {
  const LoadOutcome outcome = RunLoader([&] { return seams.openForCheck(path); });
  if (outcome.error != BundleLoadError::kNone) {
    return FormatText("the loader refuses the written file (%s: %s)",
                      BundleLoadErrorLine(outcome.error).c_str(),
                      ExplainLoadError(outcome).c_str());
  }
  const BundleInfo& info = outcome.info;
  const auto mismatch = [](const char* what, unsigned long long got, unsigned long long want) {
    return FormatText("the loader reads %s as %llu where %llu was written", what, got, want);
  };
  if (info.exeSize != exeSize + carried.size()) {
    return mismatch("the file size", info.exeSize, exeSize + carried.size());
  }
  // A load without an error does not prove that a record is there, since a bundle may also end at
  // its closing header, so its absence has to be caught here.
  if (info.integrity != IntegrityState::kHolds) {
    return "the loader finds no integrity record where one was written";
  }
  for (std::size_t k = 0; k < kImageCount; ++k) {
    // Layout offsets count from the bundle's first byte, which sits at exeSize in the file. With
    // exeSize 1000 and header 0 at offset 0, image 0 must start at 1000 + kHeaderSize.
    const std::size_t offset = exeSize + layout.headerOffsets[k] + kHeaderSize;
    if (info.imageOffset[k] != offset) {
      return mismatch(FormatText("image %zu's offset", k).c_str(), info.imageOffset[k], offset);
    }
    if (info.imageLength[k] != layout.imageLengths[k]) {
      return mismatch(FormatText("image %zu's length", k).c_str(), info.imageLength[k],
                      layout.imageLengths[k]);
    }
  }
  // The carried bytes begin with the bundle, so layout offsets index them directly, without
  // exeSize.
  const auto image = [&](std::size_t k) {
    return carried.subspan(layout.headerOffsets[k] + kHeaderSize, layout.imageLengths[k]);
  };
  // Sums are compared for images 0 and 4; the contents of images 1 to 3 rest on the integrity
  // record found to hold above.
  if (info.image0Sum != AdditiveChecksum(image(0))) {
    return mismatch("image 0's checksum", info.image0Sum, AdditiveChecksum(image(0)));
  }
  if (info.image4Sum != AdditiveChecksum(image(4))) {
    return mismatch("image 4's checksum", info.image4Sum, AdditiveChecksum(image(4)));
  }
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  ParseHex4(&layout.header0.bytes[kVendorIdPos], vendor);
  ParseHex4(&layout.header0.bytes[kProductIdPos], product);
  if (info.bundleVendorId != vendor) {
    return mismatch("the vendor id", info.bundleVendorId, vendor);
  }
  if (info.bundleProductId != product) {
    return mismatch("the product id", info.bundleProductId, product);
  }
  // The cast compares plain byte values, so a signed character type cannot turn a high value into
  // a negative one and cause a false mismatch.
  if (info.fileVersion[0] != static_cast<std::uint8_t>(layout.header0.bytes[kVersionLetterPos])) {
    return mismatch("the version letter", info.fileVersion[0],
                    static_cast<std::uint8_t>(layout.header0.bytes[kVersionLetterPos]));
  }
  return {};
}

}  // namespace quellmark
