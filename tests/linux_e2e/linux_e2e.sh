#!/usr/bin/env bash
# The Linux program's real hardware path end to end, at /sys and /dev/hidraw0: each case runs
# in mount and network namespaces of its own, with a tmpfs on /sys, an overlay on /dev and the
# fake device (a simulated Pelorix served over FUSE) plugged and unplugged through uevents.
#   linux_e2e.sh CASE PROGRAM FAKE_HIDRAW
# CASE: plug, plug-renumbered, unplug-mid-transfer, two-copies, no-adapter (PROGRAM is
# quellmark), or
# fake-device (PROGRAM is hidraw-probe). Exit 77 with the reason on stdout when the machine
# cannot host the test (not root, no namespaces, no FUSE, no overlayfs); once it can, a failure
# is a failure.
set -euo pipefail
case_name=$1 program=$2 fake=$3

. "$(dirname "$0")/e2e_lib.sh"
e2e_enter_namespaces 170 "$0" "$@"

# --- inside the namespaces ------------------------------------------------------------------
e2e_setup_inside

# run_program SECONDS ARGS...: starts the program in the background, waits until it watches
# for adapters, then plugs the adapter when a fake runs.
program_pid=
run_program() {
  local seconds=$1; shift
  timeout -k 5 "$seconds" "$program" "$@" >"$work/program.out" 2>"$work/program.err" </dev/null &
  program_pid=$!
  wait_for "$work/program.err" "watching for adapters" 30 "$program_pid"
  if [ -n "$fake_pid" ]; then echo plug >&4; fi
}

program_rc=
wait_program() {
  program_rc=0
  wait "$program_pid" || program_rc=$?
  [ "$program_rc" -ne 124 ] || fail "the program did not end in time"
}

expect_rc() {
  [ "$program_rc" -eq "$1" ] || fail "exit code $program_rc, wanted $1"
}

fast=latency=0,rejoin=200
success=$'The firmware update was successful.\r\nDevice Version:V309\r\nPlease disconnect '
success+=$'and then reconnect the Pelorix for the firmware changes to take effect.\r\n'
# One whole line of stdout, "\r\n" included (grep takes the "\n" as the line's end).
failed=$'The firmware update has failed. Error: 0xFFFF.\r'

case "$case_name" in
  plug | plug-renumbered)
    # Plugged on application firmware V308 after the program watches; the whole update,
    # through the restart into the boot loader (an unplug and a new plug, which comes back as
    # hidraw0 again, or as hidraw1 when renumbered).
    renumber=()
    [ "$case_name" = plug ] || renumber=(--renumber)
    start_fake --sim "$fast" "${renumber[@]}"
    run_program 150 --yes --result-dir "$work/results"
    wait_program
    expect_rc 0
    tail -c ${#success} "$work/program.out" | cmp -s - <(printf '%s' "$success") ||
      fail "stdout does not end in the success message"
    grep -q "^detached hidraw0" "$work/fake.out" || fail "the adapter never restarted"
    grep -q "^attached hidraw${#renumber[@]}" "$work/fake.out" || fail "not back under its new name"
    [ "$(grep -c "^attached" "$work/fake.out")" -eq 2 ] || fail "not plugged twice"
    result=$(cat "$work/results/PelorixFW.txt")
    [ "$result" = V309 ] || fail "result file holds '$result'"
    stop_fake
    ;;
  unplug-mid-transfer)
    # The adapter leaves the bus at the 100th slice of image 0, in its boot loader, for good.
    start_fake --sim "$fast,leave=image0:100"
    run_program 120 --yes --result-dir "$work/results"
    wait_program
    expect_rc 1
    grep -qxF -- "$failed" "$work/program.out" || fail "no failure message"
    [ "$(grep -c "^detached" "$work/fake.out")" -eq 2 ] || fail "the adapter did not leave twice"
    [ ! -e "$work/results/PelorixFW.txt" ] || fail "a failed update left a result file"
    stop_fake
    ;;
  two-copies)
    # Two copies watch, then the adapter is plugged: one updates it, the other finds it held,
    # says so and ends with 7 without sending a byte (the fake would complain of slices out of
    # sequence, and ends with 1 then). Both scan at the same moment; answers slow enough that
    # the adapter is still there, held, when the later of the two opens it, rather than already
    # gone to restart into its boot loader.
    start_fake --sim latency=40,rejoin=200
    pids=()
    for copy in 1 2; do
      timeout -k 5 150 "$program" --yes --result-dir "$work/results$copy" \
        >"$work/copy$copy.out" 2>"$work/copy$copy.err" </dev/null &
      pids+=($!)
      wait_for "$work/copy$copy.err" "watching for adapters" 30 "${pids[-1]}"
    done
    echo plug >&4
    codes=
    for copy in 1 2; do
      rc=0
      wait "${pids[copy - 1]}" || rc=$?
      codes+="$rc "
    done
    case "$codes" in
      "0 7 ") updater=1 held=2 ;;
      "7 0 ") updater=2 held=1 ;;
      *) fail "exit codes $codes, wanted one 0 and one 7" ;;
    esac
    grep -q "another running copy" "$work/copy$held.err" || fail "the held copy does not say why"
    [ "$(cat "$work/results$updater/PelorixFW.txt")" = V309 ] || fail "no result file"
    tail -c ${#success} "$work/copy$updater.out" | cmp -s - <(printf '%s' "$success") ||
      fail "the updating copy does not end in the success message"
    stop_fake
    ;;
  no-adapter)
    run_program 120 --yes --result-dir "$work/results"
    wait_program
    expect_rc 3
    ;;
  fake-device)
    start_fake --sim "$fast"
    run_program 60
    wait_program
    expect_rc 0
    stop_fake
    ;;
  *) fail "unknown case" ;;
esac
echo "ok ($case_name)"
