// Feeds arbitrary window contents, and read faults, to the loader. The first input byte picks
// the fault; the rest becomes the end of an executable padded to the window's size (or left
// short when the fault byte says so), so every mutation lands where the loader looks. When the
// fault byte says so, the input's start is also the file's start, where a Windows program's
// headers say where its signature lies and so where the window ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "bundle/bundle_loader.h"
#include "tests/support/memory_exe_file.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t control = data[0];
  quellmark::test::MemoryExeFile::Faults faults;
  faults.failReadNumber = (control & 0x03) == 1 ? (control >> 2 & 0x03) : 0;
  faults.shortReadNumber = (control & 0x03) == 2 ? (control >> 2 & 0x03) : 0;
  const bool shortFile = (control & 0x10) != 0;
  const bool headers = (control & 0x20) != 0;

  // One zero-filled buffer for every run: the input is copied to its end, and the file is the
  // buffer's tail, so the loader sees a full-size executable ending in the input.
  static std::vector<std::uint8_t> buffer;
  const std::size_t payload = size - 1;
  const std::size_t padded = std::max<std::size_t>(payload, quellmark::kSearchWindowSize) + 4096;
  if (buffer.size() < padded) {
    buffer.assign(padded, 0);
  }
  // Only the tail and the head the previous input wrote can be dirty.
  static std::size_t headAt = std::string::npos;
  if (headAt != std::string::npos) {
    std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(headAt), 4096, std::uint8_t{0});
    headAt = std::string::npos;
  }
  static std::size_t dirty = 0;
  std::fill(buffer.end() - static_cast<std::ptrdiff_t>(std::max(dirty, payload)), buffer.end(), 0);
  dirty = payload;
  std::copy(data + 1, data + size, buffer.end() - static_cast<std::ptrdiff_t>(payload));
  const std::size_t fileSize = shortFile ? payload : padded;
  const std::span<const std::uint8_t> exe(buffer.data() + buffer.size() - fileSize, fileSize);
  // The head lies below the tail (the file is 4 KiB longer than any tail copied with it), so
  // the two never overlap.
  if (headers && !shortFile && payload <= quellmark::kSearchWindowSize) {
    headAt = buffer.size() - fileSize;
    std::copy_n(data + 1, std::min<std::size_t>(payload, 4096),
                buffer.begin() + static_cast<std::ptrdiff_t>(headAt));
  }
  quellmark::BundleInfo info;
  quellmark::BundleLoaderSeams seams;
  seams.openExecutable = [&] {
    return std::make_unique<quellmark::test::MemoryExeFile>(exe, faults);
  };
  const quellmark::BundleLoadError result = quellmark::TryLoadBundle(info, seams);
  // The loader's promises, whatever the input: success leaves the file open; failure gives one
  // of the error lines' codes, closes the file, and leaves the bundle unloaded.
  if (result == quellmark::BundleLoadError::kNone) {
    if (!info.bundleLoaded || !info.exeFile) __builtin_trap();
    for (std::size_t k = 0; k < quellmark::kImageCount; ++k) {
      if (std::uint64_t{info.imageOffset[k]} + info.imageLength[k] > exe.size()) __builtin_trap();
    }
  } else {
    if (info.bundleLoaded || info.exeFile ||
        quellmark::BundleLoadErrorLine(result).rfind("ISP error ", 0) != 0)
      __builtin_trap();
  }
  return 0;
}
