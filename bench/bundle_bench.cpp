// The loader beside the least any loader must do: read the 512 KiB window and scan it. This
// program carries the stand-in bundle, so both read a real executable from the page cache.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bundle/bundle_format.h"
#include "bundle/bundle_loader.h"
#include "tests/support/front_end_doubles.h"

namespace {

void BM_LoadBundle(benchmark::State& state) {
  quellmark::test::DiscardLog log;
  quellmark::BundleLoaderSeams seams;
  seams.log = &log;
  for (auto _ : state) {
    quellmark::BundleInfo info;
    if (quellmark::LoadBundle(info, seams) != 0) {
      state.SkipWithError("the benchmark program carries no bundle");
      break;
    }
    benchmark::DoNotOptimize(info.image4Sum);
  }
}
BENCHMARK(BM_LoadBundle)->Unit(benchmark::kMicrosecond);

void BM_ReadAndScanWindowBaseline(benchmark::State& state) {
  for (auto _ : state) {
    auto file = quellmark::OpenOwnExecutable();
    const std::uint64_t size = file ? file->Size().value_or(0) : 0;
    // Uninitialised, as the loader's own buffer is: the read fills it.
    const auto buffer =
        std::make_unique_for_overwrite<std::uint8_t[]>(quellmark::kSearchWindowSize);
    const std::span<std::uint8_t> window(buffer.get(), quellmark::kSearchWindowSize);
    if (size < window.size() || !quellmark::ReadExactAt(*file, size - window.size(), window)) {
      state.SkipWithError("cannot read the window");
      break;
    }
    benchmark::DoNotOptimize(quellmark::ScanHeaders(window).count);
  }
}
BENCHMARK(BM_ReadAndScanWindowBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
