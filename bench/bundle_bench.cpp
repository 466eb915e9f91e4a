// The loader beside the least any loader must do: read the 512 KiB window and scan it, and,
// since the bundle carries an integrity record, also hash the bundle the record covers. This
// program carries the stand-in bundle with its record, so all read a real executable from the
// page cache.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "bundle/bundle_loader.h"
#include "bundle/sha256.h"
#include "tests/support/front_end_doubles.h"

namespace {

void BM_LoadBundle(benchmark::State& state) {
  const quellmark::BundleLoaderSeams seams;
  for (auto _ : state) {
    quellmark::BundleInfo info;
    if (quellmark::TryLoadBundle(info, seams) != quellmark::BundleLoadError::kNone ||
        info.integrity != quellmark::IntegrityState::kHolds) {
      state.SkipWithError("the benchmark program carries no bundle with an integrity record");
      break;
    }
    benchmark::DoNotOptimize(info.image4Sum);
  }
}
BENCHMARK(BM_LoadBundle)->Unit(benchmark::kMicrosecond);

// This program's last 512 KiB, read as the loader reads them into an uninitialised buffer;
// null when they cannot be read.
std::unique_ptr<std::uint8_t[]> ReadOwnWindow() {
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(quellmark::kSearchWindowSize);
  auto file = quellmark::OpenOwnExecutable();
  const std::uint64_t size = file ? file->Size().value_or(0) : 0;
  if (size < quellmark::kSearchWindowSize ||
      !quellmark::ReadExactAt(*file, size - quellmark::kSearchWindowSize,
                              {buffer.get(), quellmark::kSearchWindowSize})) {
    return nullptr;
  }
  return buffer;
}

void BM_ReadAndScanWindowBaseline(benchmark::State& state) {
  for (auto _ : state) {
    const auto buffer = ReadOwnWindow();
    if (!buffer) {
      state.SkipWithError("cannot read the window");
      break;
    }
    benchmark::DoNotOptimize(
        quellmark::ScanHeaders({buffer.get(), quellmark::kSearchWindowSize}).count);
  }
}
BENCHMARK(BM_ReadAndScanWindowBaseline)->Unit(benchmark::kMicrosecond);

// The least a loader that honours the record must do: the read and scan above, then one pass
// of the platform's SHA-256 over the bundle, from header 0 to the closing header.
void BM_ReadScanAndHashBaseline(benchmark::State& state) {
  for (auto _ : state) {
    const auto buffer = ReadOwnWindow();
    const std::span<const std::uint8_t> window(buffer.get(),
                                               buffer ? quellmark::kSearchWindowSize : 0);
    const quellmark::HeaderScan scan = quellmark::ScanHeaders(window);
    if (scan.count != quellmark::kHeaderCount) {
      state.SkipWithError("the benchmark program carries no bundle");
      break;
    }
    const std::size_t first = scan.positions[0];
    const std::size_t end = scan.positions[quellmark::kImageCount] + quellmark::kHeaderSize;
    quellmark::Sha256Digest digest{};
    benchmark::DoNotOptimize(quellmark::Sha256({window.subspan(first, end - first)}, digest));
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_ReadScanAndHashBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
