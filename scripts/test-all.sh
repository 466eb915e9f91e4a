#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the format check, the
# ASan+UBSan, TSan and release builds with their tests, clang-tidy, the Windows cross build with
# its tests under Wine, the Wine HID suite, a second build of the shipped programs compared byte
# for byte with the first (scripts/rebuild-check.sh) and a bounded fuzz run.
#
# The builds, clang-tidy and the fuzz build keep the cores busy one after another, niced. The
# tests that mostly wait on real timers (the console program's runs, the hidraw path end to
# end, the Windows programs under Wine, the Wine HID suite) run beside them, at normal priority
# so their timers are kept, as soon as what they need is built; the Wine prefixes are made
# while the first build runs. Each stage's output is kept in build/test-all/STAGE.log; the run
# says when each stage began and how long it took, prints ctest's summaries and a failed
# stage's log tail. The packages the first build does not need install while it runs. After a
# failure no stage starts; those under way are waited for, and the exit is non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the first build needs now; the rest (MinGW-w64, Wine, clang, ...: most of the download)
# installs while it builds.
scripts/install-deps.sh build

jobs=$(nproc)
fuzz_seconds=${QUELLMARK_FUZZ_SECONDS:-60}
logs=build/test-all
rm -rf "$logs"
mkdir -p "$logs"
t0=$(date +%s)
now() { echo $(($(date +%s) - t0)); }

# --- the stages --------------------------------------------------------------------------------

format_check() { git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror; }

# No plain debug run: the ASan+UBSan build runs the same tests in the same configuration with
# the checks on, and its compile database serves clang-tidy; another full build would only
# cost CI time. For the same reason the release build leaves out the GoogleTest programs (the
# sanitizer builds run them): it builds what ships and what runs it as a user would.
build() {  # build PRESET [CMAKE OPTION...] [-- TARGET...]
  local preset=$1 options=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  [ $# -eq 0 ] || targets=(--target "${@:2}")
  cmake --preset "$preset" "${options[@]}" >/dev/null
  nice -n 10 cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}
# ctest writes the list of GoogleTest's cases on its first run after a build; two runs at once
# would both write it (and ran cases twice). Written here, once, before the two test stages.
native_build() {  # native_build PRESET [CMAKE OPTION...]
  build "$@"
  ctest --preset "$1" -N >/dev/null
}
compute_tests() { ctest --preset "$1" -LE realtime -j "$jobs"; }
# These sleep far more than they compute: more of them at once than there are cores.
realtime_tests() { ctest --preset "$1" -L realtime -j $((jobs * 4)); }

# Root only (private namespaces, FUSE); without them the suite says why and the run goes on.
allow_skip() {
  local rc=0
  "$@" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ] || return "$rc"
}
wine_prefixes() {
  scripts/with-wine.sh true
  allow_skip tests/wine_hid/wine_hid.sh prefix build/release build/win64
}
win64_tests() { scripts/with-wine.sh ctest --preset win64 -j "$jobs"; }
wine_hid() { allow_skip tests/wine_hid/run_suite.sh build/release build/win64; }
clang_tidy() { nice -n 10 scripts/clang-tidy.sh "$1"; }

# fuzz NAME MAX_LEN SEEDS [OPTION...]: one bounded libFuzzer run under ASan+UBSan. libFuzzer
# adds what it finds to the first folder: a scratch one, so the seeds stay as they are.
fuzz() {
  local name=$1 max_len=$2 seeds=$3
  shift 3
  corpus=$(mktemp -d)  # each stage runs in a subshell of its own
  trap 'rm -rf "$corpus"' EXIT
  "build/fuzz/fuzz/$name" -max_total_time="$fuzz_seconds" -timeout=30 -max_len="$max_len" \
    -print_final_stats=1 "$@" "$corpus" "$seeds"
}

# --- running them ------------------------------------------------------------------------------

declare -A pid_of=() began=() outcome=() took=() cpu=()

# Where the machine lets the run make control groups (as root, most do), each stage runs in one of
# its own and the table at the end says how many CPU-seconds it used: on two cores the stages'
# wall times overlap, and what fits the run into its time is the CPU they share.
cgroups=""
if [ -w /sys/fs/cgroup/cpuacct ] && [ -f /sys/fs/cgroup/cpuacct/cpuacct.usage ]; then
  cgroups=/sys/fs/cgroup/cpuacct
elif [ -w /sys/fs/cgroup ] && [ -f /sys/fs/cgroup/cgroup.controllers ]; then
  cgroups=/sys/fs/cgroup
fi
group_of() { echo "$cgroups/quellmark-test-all-$$-$1"; }
join_group() {  # join_group NAME: this shell, and what it starts, into NAME's group
  [ -n "$cgroups" ] || return 0
  { mkdir -p "$(group_of "$1")" && echo "$BASHPID" >"$(group_of "$1")/cgroup.procs"; } 2>/dev/null || true
}
cpu_seconds() {  # cpu_seconds NAME: the CPU-seconds NAME's group used, or - where not counted
  local group
  group=$(group_of "$1")
  if [ -n "$cgroups" ] && [ -f "$group/cpuacct.usage" ]; then
    echo $(($(<"$group/cpuacct.usage") / 1000000000))
  elif [ -n "$cgroups" ] && [ -f "$group/cpu.stat" ]; then
    awk '$1 == "usage_usec" { printf "%d\n", $2 / 1000000 }' "$group/cpu.stat"
  else
    echo -
  fi
}
order=() failed=()

# start NAME COMMAND...: COMMAND in the background, its output in $logs/NAME.log; it writes
# its exit code and end time to $logs/NAME.status when it ends.
start() {
  local name=$1
  shift
  order+=("$name")
  if [ ${#failed[@]} -gt 0 ]; then
    outcome[$name]="not run"
    return 0
  fi
  began[$name]=$(now)
  printf '==== %s: started (at %d s)\n' "$name" "${began[$name]}"
  # As a job of its own: without job control, a background command starts with SIGINT and
  # SIGQUIT ignored, and the console program's tests of its signals would hear nothing.
  set -m
  {
    trap 'echo "$? $(now) $(cpu_seconds "$name")" >"$logs/$name.status"' EXIT
    join_group "$name"
    ("$@") >"$logs/$name.log" 2>&1 </dev/null
  } &
  pid_of[$name]=$!
  set +m
}

# Tells, once, how each stage that has ended went; with a name, first waits for that stage.
reap() {
  local until=${1:-} name rc ended
  while :; do
    for name in "${!pid_of[@]}"; do
      [ -f "$logs/$name.status" ] || continue
      wait "${pid_of[$name]}" || true
      unset "pid_of[$name]"
      read -r rc ended cpu[$name] <"$logs/$name.status"
      took[$name]=$((ended - began[$name]))
      if [ "$rc" -eq 0 ]; then
        outcome[$name]=passed
        printf '==== %s: passed in %d s, %s CPU-s (at %d s)\n' "$name" "${took[$name]}" "${cpu[$name]}" "$ended"
        summary "$name"
      else
        outcome[$name]="FAILED ($rc)"
        failed+=("$name")
        printf '==== %s: FAILED with exit code %d after %d s (at %d s); its log, %s, ends:\n' \
          "$name" "$rc" "${took[$name]}" "$ended" "$logs/$name.log"
        tail -n 100 "$logs/$name.log"
      fi
    done
    if [ -z "$until" ] || [ -z "${pid_of[$until]:-}" ]; then
      return 0
    fi
    sleep 1
  done
}

# ctest's summary, and the Wine HID suite's line per case.
summary() {
  grep -E '^[0-9]+% tests passed|tests failed out of|^Total Test time|^wine-hid: ' \
    "$logs/$1.log" || true
}

run() {  # run NAME COMMAND...: a stage the next ones wait for
  start "$@"
  reap "$1"
}

# Each stage is a process group of its own, which a Ctrl-C on the terminal does not reach.
stop_stages() {
  trap - INT TERM
  local pid
  for pid in "${pid_of[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  exit "$1"
}
trap 'stop_stages 130' INT
trap 'stop_stages 143' TERM

start install-deps scripts/install-deps.sh
start release-build native_build release -DQUELLMARK_UNIT_TESTS=OFF
reap install-deps
start format format_check
start wine-prefixes wine_prefixes
reap release-build
start release-tests compute_tests release
start release-realtime realtime_tests release
run win64-build build win64
reap wine-prefixes
start win64-tests win64_tests
start wine-hid wine_hid
# Its builds are niced by the script itself, as the others are here.
start rebuild-check scripts/rebuild-check.sh build/release build/win64
run asan-build native_build asan
start asan-tests compute_tests asan
start asan-realtime realtime_tests asan
run tsan-build native_build tsan
start tsan-tests compute_tests tsan
start tsan-realtime realtime_tests tsan
run clang-tidy-native clang_tidy native
run clang-tidy-win32 clang_tidy win32
# The fuzzers alone: the programs over the same code are built and tested above.
run fuzz-build build fuzz -- bundle_loader_fuzz engine_fuzz report_descriptor_fuzz recording_fuzz
# One fuzzer per core, for fuzz_seconds each.
fuzzers=(
  "fuzz-loader bundle_loader_fuzz 8192 fuzz/seeds -dict=fuzz/bundle.dict"
  "fuzz-engine engine_fuzz 512 fuzz/seeds-engine"
  "fuzz-descriptor report_descriptor_fuzz 1024 fuzz/seeds-descriptor"
  "fuzz-recording recording_fuzz 4096 fuzz/seeds-recording"
)
for f in "${fuzzers[@]}"; do
  read -r -a words <<<"$f"
  while [ "$(for n in "${!pid_of[@]}"; do [[ $n == fuzz-* ]] && echo; done | wc -l)" -ge "$jobs" ]; do
    sleep 1
    reap
  done
  start "${words[0]}" fuzz "${words[@]:1}"
done
for name in "${order[@]}"; do
  reap "$name"
done

printf '\n==== stages (seconds: began, took, CPU-seconds used)\n'
for name in "${order[@]}"; do
  printf '%-18s %-12s %6s %6s %6s\n' "$name" "${outcome[$name]}" "${began[$name]:--}" \
    "${took[$name]:--}" "${cpu[$name]:--}"
  [ -z "$cgroups" ] || rmdir "$(group_of "$name")" 2>/dev/null || true
done
printf '\n'
for name in "${order[@]}"; do
  case "$name" in *-tests | *-realtime) [ "${outcome[$name]}" != "not run" ] && summary "$name" ;; esac
done
if [ ${#failed[@]} -gt 0 ]; then
  printf '==== failed: %s (at %d s)\n' "${failed[*]}" "$(now)"
  exit 1
fi
printf '==== all stages passed (at %d s)\n' "$(now)"
