#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: ASan+UBSan, TSan,
# release, the Windows build under Wine, a bounded fuzz run, and the format check.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${QUELLMARK_FUZZ_SECONDS:-60}
stage() { printf '\n==== %s (at %d s) ====\n' "$*" "$SECONDS"; }

stage "format check"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

# No plain debug run: the ASan+UBSan build runs the same tests in the same configuration with
# the checks on, and its compile database serves clang-tidy; a seventh full build would only
# cost CI time.
for preset in asan tsan release; do
  stage "$preset: build and test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

stage "clang-tidy: portable and Linux code"
scripts/clang-tidy.sh native

stage "win64: cross build, tests under Wine"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
scripts/with-wine.sh ctest --preset win64 -j "$jobs"

stage "clang-tidy: Windows code, through clang's MinGW target"
scripts/clang-tidy.sh win32

stage "wine-hid: Quellmark.exe through Wine's own HID stack against the simulated adapter"
# Root only (private namespaces, FUSE); without them it says why and the run goes on.
rc=0
tests/wine_hid/run_suite.sh build/release build/win64 || rc=$?
[ "$rc" -eq 0 ] || [ "$rc" -eq 77 ] || exit "$rc"

stage "fuzz: bundle loader, engine and report descriptors, ${fuzz_seconds}s each, under ASan+UBSan"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# libFuzzer adds what it finds to the first folder: a scratch one, so the seeds stay as they are.
mkdir "$corpus/loader" "$corpus/engine" "$corpus/descriptor"
build/fuzz/fuzz/bundle_loader_fuzz -max_total_time="$fuzz_seconds" -timeout=30 -max_len=8192 \
  -dict=fuzz/bundle.dict -print_final_stats=1 "$corpus/loader" fuzz/seeds
build/fuzz/fuzz/engine_fuzz -max_total_time="$fuzz_seconds" -timeout=30 -max_len=512 \
  -print_final_stats=1 "$corpus/engine" fuzz/seeds-engine
build/fuzz/fuzz/report_descriptor_fuzz -max_total_time="$fuzz_seconds" -timeout=30 -max_len=1024 \
  -print_final_stats=1 "$corpus/descriptor" fuzz/seeds-descriptor

stage "all stages passed"
