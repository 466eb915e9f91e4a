#!/usr/bin/env bash
# What updating several adapters at once costs beside one: the wall time of four simulated
# adapters updated with --all against one, and the processor time per unit (each unit sends the
# same slices, so this is the time per slice up to a constant). The waits of the protocol (the
# first scan, the restart, each answer's latency) should overlap: four take little longer than
# one, and each unit costs about what it costs alone.
#   bench/several_units.sh [QUELLMARK] [RUNS]
set -euo pipefail
quellmark=${1:-build/release/quellmark}
runs=${2:-5}
sim="latency=2,rejoin=1500"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "wall cpu" of one run, in seconds: bash's own timing, to the millisecond.
measure() {
  local TIMEFORMAT="%3R %3U %3S"
  { time "$quellmark" --simulate="units=$1,$sim" --all --yes --result-dir "$work/results" \
      >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }; } 2>"$work/time"
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/one"
: >"$work/four"
for _ in $(seq "$runs"); do
  measure 1 >>"$work/one"
  measure 4 >>"$work/four"
done
wall1=$(cut -d' ' -f1 "$work/one" | median)
wall4=$(cut -d' ' -f1 "$work/four" | median)
cpu1=$(cut -d' ' -f2 "$work/one" | median)
cpu4=$(cut -d' ' -f2 "$work/four" | median)
awk -v w1="$wall1" -v w4="$wall4" -v c1="$cpu1" -v c4="$cpu4" -v n="$runs" 'BEGIN {
  printf "medians of %d runs each\n", n
  printf "wall: one unit %.2f s, four units %.2f s, ratio %.3f\n", w1, w4, w4 / w1
  printf "cpu per unit: one unit %.3f s, four units %.3f s, ratio %.3f\n", c1, c4 / 4, (c4 / 4) / c1
}'
