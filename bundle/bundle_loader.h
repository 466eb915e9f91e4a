#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/message_log.h"
#include "bundle/exe_file.h"

namespace quellmark {

// What the loader learns about the bundle the executable carries. One instance lives as long as
// the dialog; after a successful load every field is fixed, only exeFile's position moves.
struct BundleInfo {
  std::unique_ptr<ExeFile> exeFile;  // null is the invalid handle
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
  bool bundleLoaded = false;
};

// What the loader needs of its surroundings. All of it is used on the calling (UI) thread.
struct BundleLoaderSeams {
  std::function<std::unique_ptr<ExeFile>()> openExecutable = OpenOwnExecutable;
  MessageLog* log = nullptr;  // required
  // Receives "Code Ver:V309  2018/09/28" on success; the dialog keeps that label hidden.
  std::function<void(const std::string&)> setVersionLabel;
};

// Finds, checks and measures the bundle in the last 512 KiB of the executable. Returns 0 on
// success. Any failure logs one "ISP error %d!\r\n" line, leaves exeFile closed and
// bundleLoaded clear, and returns 1; fields set before the failing step keep their values.
int LoadBundle(BundleInfo& info, const BundleLoaderSeams& seams);

}  // namespace quellmark
