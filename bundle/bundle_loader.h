#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bundle/exe_file.h"
#include "bundle/integrity_record.h"

namespace quellmark {

// What the loader learns about the bundle the executable carries. One instance lives as long as
// the dialog; after a successful load every field is fixed, only exeFile's position moves.
struct BundleInfo {
  // Null is the invalid handle. After a successful load, the window the loader checked, held in
  // memory at its file offsets: image streaming reads there, never from the file again.
  std::unique_ptr<ExeFile> exeFile;
  std::uint32_t exeSize = 0;
  std::array<std::uint32_t, 5> imageOffset{};  // absolute file offsets
  std::array<std::uint32_t, 5> imageLength{};
  // [0] the version letter's code, [1..3] the digit values (character minus '0', unchecked).
  std::array<std::uint8_t, 4> fileVersion{};
  std::uint16_t image0Sum = 0;
  std::uint16_t image4Sum = 0;
  char planCode = 0;
  std::uint16_t bundleVendorId = 0;
  std::uint16_t bundleProductId = 0;
  // What the bytes after the closing header hold. Set once the six headers are found; a record
  // that does not hold fails the load with error 63, before any byte can reach the adapter.
  IntegrityState integrity = IntegrityState::kAbsent;
  // The record's SHA-256 of the bundle, 64 lower-case hex digits, when it holds; else empty.
  std::string sha256;
  bool bundleLoaded = false;
};

// The loader's outcome as a value: kNone, or the code of its "ISP error %d!" line.
enum class BundleLoadError : int {
  kNone = 0,
  kCannotOpen = 59,
  kNoHeader = 61,
  kWindowRead = 62,
  kBadLayout = 63,  // header count or spacing, a failed image re-read, an integrity record
  kBadVendorId = 64,
  kBadProductId = 65,
};

// "ISP error 63!": how the message log tells a failed load, without the line end, which each
// caller adds as its output needs. The loader itself writes no text.
std::string BundleLoadErrorLine(BundleLoadError error);

// What the loader needs of its surroundings. All of it is used on the calling (UI) thread.
struct BundleLoaderSeams {
  std::function<std::unique_ptr<ExeFile>()> openExecutable = OpenOwnExecutable;
  // Receives "Code Ver:V309  2018/09/28" on success; the dialog keeps that label hidden.
  std::function<void(const std::string&)> setVersionLabel;
};

// Finds, checks and measures the bundle in the last 512 KiB of the executable (of what comes
// before its certificate table, in a signed Windows program). Returns kNone on success. Any
// failure leaves exeFile closed and bundleLoaded clear, and returns its code; fields set before
// the failing step keep their values.
BundleLoadError TryLoadBundle(BundleInfo& info, const BundleLoaderSeams& seams);

}  // namespace quellmark
