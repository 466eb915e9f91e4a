#!/usr/bin/env bash
# Plays a stored recording (recordings.txt) back as the adapter, through the console program,
# and holds the program to the ending the recording was made with: the same exit code and the
# same log on stdout, byte for byte. The case "planted" changes the plan '1' recording where a
# fault of the program would show (a request's byte, the order of two slices, a wait) and expects the
# replay to stop there, exit 10, and name the request. The case "check-sim" holds the simulated
# adapter against that recording (--check-sim).
#   replay_test.sh NAME PROGRAM QUELLMARK_PACK STANDIN_DIR
# PROGRAM is quellmark, or quellmark-cli.exe (run under Wine).
set -euo pipefail
name=$1 program=$2 pack=$3 standin=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL ($name): $*" >&2; exit 1; }

run=()
path_of() { echo "$1"; }
if [[ "$program" == *.exe ]]; then
  run=(wine)
  path_of() { winepath -w "$1"; }
fi

# The program carrying a bundle of the plan asked for.
program_of_plan() {
  if [ "$1" = 1 ]; then echo "$program"; return; fi
  local copy=$work/plan$1-${program##*/}
  cp "$program" "$copy"
  "$pack" build --plan "$1" --output "$work/plan$1.bundle" "$standin"/image{0,1,2,3,4}.bin >/dev/null
  "$pack" replace "$copy" "$work/plan$1.bundle" >/dev/null
  echo "$copy"
}

# replay PROGRAM FILE [PREFIX]: the exit code in $rc, stdout and stderr in PREFIX.out and
# PREFIX.err ($work/out and $work/err without one).
rc=
replay() {
  local to=${3:-$work/}
  rc=0
  "${run[@]}" "$1" --simulate=replay="$(path_of "$2")",latency=0 --yes \
    >"${to}out" 2>"${to}err" </dev/null || rc=$?
}

case "$name" in
  planted | check-sim) ;;
  *)
    read -r _ want _ plan < <(grep "^$name " "$here/recordings.txt") || fail "not in recordings.txt"
    gunzip <"$here/$name.recording.gz" >"$work/recording"
    replay "$(program_of_plan "${plan:-1}")" "$work/recording"
    [ "$rc" -eq "$want" ] || fail "exit code $rc, wanted $want: $(cat "$work/err")"
    cmp -s "$here/$name.log" "$work/out" ||
      fail "the log differs: $(diff <(cat -A "$here/$name.log") <(cat -A "$work/out") | head -5)"
    echo "ok ($name)"
    exit 0
    ;;
esac
gunzip <"$here/plan1.recording.gz" >"$work/recording"

if [ "$name" = check-sim ]; then
  # The simulator, as the fake device ran it, answers as it did through hidraw; with its
  # default rejoin delay it differs at the restart, and says so.
  check() {
    rc=0
    "${run[@]}" "$program" --check-sim "$(path_of "$work/recording")" "$@" \
      >"$work/out" 2>"$work/err" </dev/null || rc=$?
  }
  check --simulate=latency=0,rejoin=200
  [ "$rc" -eq 0 ] || fail "the model differs from its own recording ($rc): $(cat "$work/out" "$work/err")"
  [ ! -s "$work/out" ] || fail "differences listed: $(cat "$work/out")"
  check --simulate=latency=0
  [ "$rc" -eq 11 ] || fail "a rejoin delay of 1500 ms: exit code $rc, wanted 11: $(cat "$work/err")"
  grep -q "^request [0-9]*: joining the bus [0-9]* ms after it in the recording, 1500 ms in the simulator" \
    "$work/out" || fail "the rejoin delay is not named: $(cat "$work/out")"
  echo "ok ($name)"
  exit 0
fi

# plant LABEL NUMBER AWK [TEXT]: the recording changed by the awk program; the replay must stop
# at request NUMBER, named (and say TEXT on stderr), and claim no success. Each runs beside the
# others: most of a replay is the program's own waits.
plants=()
plant() {
  local label=$1 number=$2 program_text=$3 said=${4:-}
  local to=$work/plant${#plants[@]}-
  (
    fail() { echo "FAIL ($name, $label): $*" >&2; exit 1; }
    awk "$program_text" "$work/recording" >"${to}recording"
    cmp -s "$work/recording" "${to}recording" && fail "nothing was planted"
    replay "$program" "${to}recording" "$to"
    [ "$rc" -eq 10 ] || fail "exit code $rc, wanted 10: $(cat "${to}err")"
    grep -q "replay: .*request $number differs from the recording" "${to}err" ||
      fail "the request is not named: $(cat "${to}err")"
    [ -z "$said" ] || grep -q "$said" "${to}err" || fail "no '$said': $(cat "${to}err")"
    ! grep -q "successful" "${to}out" || fail "a diverged replay claims success"
  ) &
  plants+=($!)
}
# The numbers of the 101st and 102nd requests of the run, slices of image 0.
requests=$(grep -n " out " "$work/recording" | cut -d: -f1)
line101=$(sed -n 101p <<<"$requests") line102=$(sed -n 102p <<<"$requests")
plant "a slice's byte" 101 \
  "NR == $line101 { \$4 = substr(\$4, 1, 40) (substr(\$4, 41, 2) == \"ee\" ? \"ef\" : \"ee\") substr(\$4, 43) } { print }"
# Two slices sent the other way round: each request's bytes where the other's were.
hex101=$(sed -n "${line101}p" "$work/recording" | cut -d' ' -f4)
hex102=$(sed -n "${line102}p" "$work/recording" | cut -d' ' -f4)
plant "two slices swapped" 101 \
  "NR == $line101 { \$4 = \"$hex102\" } NR == $line102 { \$4 = \"$hex101\" } { print }"
# The last request (the image information, sent after the success is logged): the log must
# not claim what the recording does not bear out.
last=$(wc -l <<<"$requests") line_last=$(tail -n 1 <<<"$requests")
plant "the last request" "$last" \
  "NR == $line_last { \$4 = substr(\$4, 1, 10) (substr(\$4, 11, 2) == \"ee\" ? \"ef\" : \"ee\") substr(\$4, 13) } { print }" \
  "replay: what the log said after the last request that matched is left out"
# The program waited 5 s longer before that slice than it does now.
plant "a wait" 101 "NR >= $line101 && \$1 ~ /^[0-9]+\$/ { \$1 += 5000 } { print }" \
  "in its wait: sent [0-9]* ms after the .* before it, [0-9]* ms in the recording"
failed=0
for pid in "${plants[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1
echo "ok ($name)"
