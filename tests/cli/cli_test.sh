#!/usr/bin/env bash
# The Linux program as a script would use it: exit codes, stdout carrying exactly the message
# log, and a bundle re-packed by quellmark-pack driving a different update plan.
#   cli_test.sh CASE QUELLMARK QUELLMARK_PACK STANDIN_DIR
# Each case runs in real time (the tool's own 2 s and 8 s detection timers), so there are few.
set -euo pipefail
case_name=$1 quellmark=$2 pack=$3 standin=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fast="latency=0,rejoin=10"

fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }
expect_rc() {
  local want=$1; shift
  set +e
  "$@" >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  set -e
  [ "$rc" -eq "$want" ] || { cat "$work/err" >&2; fail "exit code $rc, wanted $want: $*"; }
}

crlf() { printf '%s\r\n' "$@"; }

case "$case_name" in
  plan2-repacked)
    # A new firmware release without recompiling: plan '2' swapped into a copy of the program.
    cp "$quellmark" "$work/quellmark"
    "$pack" build --plan 2 --output "$work/plan2.bundle" "$standin"/image{0,1,2,3,4}.bin >/dev/null
    "$pack" replace "$work/quellmark" "$work/plan2.bundle" >/dev/null
    expect_rc 0 "$work/quellmark" --simulate=$fast --yes --result-dir "$work/results"
    {
      crlf "Please keep the Pelorix connected while running the firmware update."
      crlf "Corvane strongly recommends you disconnect all deivces from the Pelorix and plug in the AC adapter while running the firmware update."
      crlf "" "The Pelorix is connected." "File version: V309" "Device version: V308"
      crlf "Please click the ''Update'' button to continue." "Updating..."
      crlf "Chip 2 File 1/2 :   8192 BYTES" "File 1/2 End" "File 2/2 : 262144 BYTES"
      printf '%s' "File 2/2 End, ISP Chip 2 FINISH"
      crlf "" "The firmware update was successful." "Device Version:V309"
      crlf "Please disconnect and then reconnect the Pelorix for the firmware changes to take effect."
    } >"$work/expected"
    cmp "$work/expected" "$work/out" || fail "stdout differs from the log: $(diff <(cat -A "$work/expected") <(cat -A "$work/out") | head -5)"
    [ "$(cat "$work/results/PelorixFW.txt")" = V309 ] || fail "result file"
    ;;
  failed-update)
    expect_rc 1 "$quellmark" --simulate=$fast,erase-error=1 --yes --result-dir "$work/results"
    tail -c 26 "$work/out" | grep -q "ISP Chip 3 ERASE ERROR!" || fail "no erase error line"
    [ ! -e "$work/results/PelorixFW.txt" ] || fail "a failed update left a result"
    ;;
  no-adapter)
    expect_rc 3 "$quellmark" --simulate=$fast,pid=f401 --yes --result-dir "$work/results"
    grep -q "PID error!" "$work/out" || fail "no PID error"
    ;;
  not-on-a-terminal)
    # Without --yes and without a terminal the program never updates.
    expect_rc 5 "$quellmark" --simulate=$fast --result-dir "$work/results"
    grep -q -- "--yes" "$work/err" || fail "stderr does not say how to apply it"
    ;;
  usage)
    expect_rc 2 "$quellmark" --simulate=speed=9
    grep -q "speed" "$work/err" || fail "the bad key is not named"
    [ ! -s "$work/out" ] || fail "stdout is for the log only"
    expect_rc 0 "$quellmark" --help
    ;;
  *) fail "unknown case" ;;
esac
echo "ok ($case_name)"
