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

skip() { echo "SKIP ($case_name): $*"; exit 77; }
fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }

if [ -z "${QUELLMARK_E2E_NAMESPACE:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "needs root for private mount and network namespaces and FUSE"
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  grep -qw fuse /proc/filesystems || skip "the kernel has no FUSE"
  grep -qw overlay /proc/filesystems || skip "the kernel has no overlayfs"
  { exec 3<>/dev/fuse; } 2>/dev/null || skip "/dev/fuse cannot be opened"
  exec 3>&-
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # Everything the case needs from the machine, tried in a throwaway namespace first.
  probe='set -e; mount -t tmpfs e2e "$0"; mkdir "$0/up" "$0/work"; mount -t tmpfs fakesys /sys
         mount -t overlay overlay -o "lowerdir=/dev,upperdir=$0/up,workdir=$0/work" /dev'
  namespaces=(unshare --mount --net --pid --fork --propagation private)
  if ! why=$(timeout 20 "${namespaces[@]}" bash -c "$probe" "$work" 2>&1); then
    skip "private namespaces with tmpfs /sys and overlay /dev are not available: $why"
  fi
  rc=0
  # A PID namespace of its own too: when the case ends, whatever it started ends with it.
  QUELLMARK_E2E_NAMESPACE=$work timeout -k 5 170 "${namespaces[@]}" --mount-proc "$0" "$@" ||
    rc=$?
  [ "$rc" -ne 124 ] || echo "FAIL ($case_name): timed out" >&2
  exit "$rc"
fi

# --- inside the namespaces ------------------------------------------------------------------
work=$QUELLMARK_E2E_NAMESPACE
mount -t tmpfs e2e "$work"  # private to this namespace, gone with it
mkdir "$work/devup" "$work/devwork" "$work/results"
mount -t tmpfs fakesys /sys
mount -t overlay overlay -o "lowerdir=/dev,upperdir=$work/devup,workdir=$work/devwork" /dev
# libudev (systemd 252) takes only devices on a real sysfs unless told otherwise.
export SYSTEMD_DEVICE_VERIFY_SYSFS=0

# From here on a failure shows what the programs said.
show_logs() {
  for f in "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- ${f##*/}" >&2; tail -c 2000 "$f" | cat -A >&2; }
  done
  return 0
}
fail() { show_logs; echo "FAIL ($case_name): $*" >&2; exit 1; }
trap show_logs ERR

# wait_for FILE TEXT SECONDS PID: until FILE holds TEXT; fails when PID ends first or time runs out.
wait_for() {
  local file=$1 text=$2 seconds=$3 pid=$4
  local deadline=$((SECONDS + seconds))
  until grep -qF -- "$text" "$file" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || fail "ended before saying '$text'"
    [ "$SECONDS" -lt "$deadline" ] || fail "no '$text' within ${seconds}s"
    sleep 0.05
  done
}

fake_pid=
start_fake() {
  mkfifo "$work/fake.in"
  "$fake" --work "$work" "$@" <"$work/fake.in" >"$work/fake.out" 2>"$work/fake.err" &
  fake_pid=$!
  exec 4>"$work/fake.in"
  wait_for "$work/fake.out" ready 10 "$fake_pid"
}

# Ends the fake (end of its input) and fails the case if it complained.
stop_fake() {
  exec 4>&-
  local rc=0
  timeout 20 tail --pid="$fake_pid" -f /dev/null || fail "the fake device did not end"
  wait "$fake_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "the fake device exited $rc"
}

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
