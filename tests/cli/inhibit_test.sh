#!/usr/bin/env bash
# The Linux program's hold on sleep and shutdown, seen from logind's side: a mock logind
# (python3-dbusmock's template) on a private system bus that the program is pointed at through
# DBUS_SYSTEM_BUS_ADDRESS. Skipped, with the reason, where the mock or dbus-daemon is missing.
#   inhibit_test.sh CASE QUELLMARK
set -euo pipefail
case_name=$1 quellmark=$2
work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fast="latency=0,rejoin=10"

fail() {
  echo "FAIL ($case_name): $*" >&2
  exit 1
}
skip() {
  echo "SKIP ($case_name): $*"
  exit 77
}

py=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import dbusmock, dbus, gi' 2>/dev/null; then
    py=$candidate
    break
  fi
done
[ -n "$py" ] || skip "python3-dbusmock is not installed"
command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed"

# A private bus that lets anyone own and call anything, as the system bus would let logind.
start_bus() {
  cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
  dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/address" \
    2>"$work/bus.err" &
  pids+=($!)
  local _
  for _ in $(seq 100); do [ -s "$work/address" ] && break; sleep 0.05; done
  [ -s "$work/address" ] || fail "dbus-daemon gave no address"
  DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/address")
  export DBUS_SYSTEM_BUS_ADDRESS
}

# The inhibitors the mock holds, one "what|who|why|mode" line each.
inhibitors() {
  "$py" -c '
import dbus
manager = dbus.SystemBus().get_object("org.freedesktop.login1", "/org/freedesktop/login1")
for i in manager.ListInhibitors(dbus_interface="org.freedesktop.login1.Manager"):
    print("|".join(str(field) for field in i[:4]))'
}

start_logind() {
  "$py" -m dbusmock --template logind -l "$work/calls" >"$work/mock.out" 2>&1 &
  pids+=($!)
  local _
  for _ in $(seq 100); do inhibitors >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "the mock logind did not come up: $(cat "$work/mock.out")"
}

ours="sleep:shutdown|quellmark|Pelorix firmware update in progress|block"

# Starts the program in the background ($pid), its stdout in $work/out, its trail in $work/trail
# (of this run alone).
start_program() {
  rm -f "$work/trail"
  set -m # a job of its own, or the shell would start it with SIGINT ignored
  "$quellmark" "$@" --result-dir "$work/results" --log-file "$work/trail" \
    >"$work/out" 2>"$work/err" </dev/null &
  pid=$!
  set +m
}
finish_program() {
  set +e
  wait "$pid"
  rc=$?
  set -e
}
# Waits (at most 30 s) for the program's inhibitor to be listed; what was listed in $work/held.
until_held() {
  local _
  for _ in $(seq 150); do
    inhibitors >"$work/held" 2>/dev/null || true
    [ -s "$work/held" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  fail "no inhibitor while the program ran: $(cat "$work/err")"
}
# logind drops an inhibitor when its descriptor closes; the mock notices on its own loop.
until_released() {
  local _
  for _ in $(seq 50); do
    [ -z "$(inhibitors)" ] && return 0
    sleep 0.1
  done
  fail "the inhibitor outlived the update: $(inhibitors)"
}
trace_lines() { grep -c "^\[[0-9:.]*\] sleep and shutdown $1" "$work/trail" || true; }

case "$case_name" in
  held-for-the-update)
    # Taken when Update is pressed, with logind's fields as a user's inhibitor list shows them,
    # and not before: the scan and the version question hold nothing.
    start_bus
    start_logind
    start_program --simulate=$fast --yes
    until_held
    finish_program
    [ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/err")"
    [ "$(cat "$work/held")" = "$ours" ] || fail "held: $(cat "$work/held")"
    until_released
    [ "$(grep -c ' Inhibit ' "$work/calls")" -eq 1 ] || fail "asked $(grep -c ' Inhibit ' "$work/calls") times"
    # In the trail, the hold begins before the update's first request and ends after its last.
    tr -d '\r' <"$work/trail" | grep -v "^\[.*\] \(send\|slice\)" |
      grep -A1 "sleep and shutdown held off" | tail -1 | grep -qx "Updating..." ||
      fail "the hold did not begin before the update"
    tr -d '\r' <"$work/trail" | grep -B3 "sleep and shutdown no longer held off" |
      grep -q "firmware changes to take effect" || fail "the hold ended before the update's end"
    ;;
  released-at-every-ending)
    # A failed update, the adapter unplugged in the middle of its image, a stop by Ctrl-C or
    # SIGTERM (in good order, while the adapter restarts into its boot loader) and an adapter that
    # never comes back from its restart, given up on: each took the inhibitor and leaves none
    # behind.
    start_bus
    start_logind
    for row in "erase-error=1,$fast;-;1" "leave=image0:100,$fast;-;1" "$fast;INT;130" \
      "$fast;TERM;143" "leave=jump-isp,$fast --give-up-after 10;-;6"; do
      IFS=';' read -r options signal want <<<"$row"
      # shellcheck disable=SC2086  # the options row carries one further argument
      start_program --simulate=$options --yes
      until_held
      [ "$signal" = - ] || kill -"$signal" "$pid"
      finish_program
      [ "$rc" -eq "$want" ] || fail "[$row] exit code $rc, wanted $want: $(cat "$work/err")"
      [ "$(cat "$work/held")" = "$ours" ] || fail "[$row] held: $(cat "$work/held")"
      until_released
      [ "$(trace_lines "no longer held off")" -eq 1 ] || fail "[$row] the trail does not say it was let go"
    done
    ;;
  held-while-any-unit-flashes)
    # --all: the hold lasts while any unit's update runs. Unit 2 never answers its erase, so it
    # is still under way when unit 1's ending is in the trail; then a signal ends the run.
    start_bus
    start_logind
    start_program --simulate=units=2,2:silent=erase,$fast --all --yes --give-up-after 300
    for _ in $(seq 600); do grep -q "unit 1-1 ended: updated" "$work/trail" 2>/dev/null && break; sleep 0.1; done
    grep -q "unit 1-1 ended: updated" "$work/trail" || fail "unit 1 did not end: $(cat "$work/err")"
    [ "$(inhibitors)" = "$ours" ] || fail "let go while unit 2 was still flashing: $(inhibitors)"
    kill -TERM "$pid"
    finish_program
    [ "$rc" -eq 143 ] || fail "exit code $rc: $(cat "$work/err")"
    until_released
    ;;
  not-held-without-an-update)
    # An adapter that needs nothing, and an update declined (no --yes, not on a terminal): the
    # computer is never held.
    start_bus
    start_logind
    for row in "version=V309,$fast --yes;0" "$fast;5"; do
      IFS=';' read -r options want <<<"$row"
      # shellcheck disable=SC2086
      start_program --simulate=$options
      finish_program
      [ "$rc" -eq "$want" ] || fail "[$row] exit code $rc, wanted $want: $(cat "$work/err")"
      ! grep -q ' Inhibit ' "$work/calls" || fail "[$row] asked logind for an inhibitor"
    done
    ;;
  without-logind)
    # No system bus at all, and a bus without logind: the update goes on and the trail says
    # once why the computer was not held.
    for row in "no bus" "no logind"; do
      if [ "$row" = "no bus" ]; then
        export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/nothing-here
      else
        start_bus
      fi
      start_program --simulate=$fast --yes
      finish_program
      [ "$rc" -eq 0 ] || fail "[$row] exit code $rc: $(cat "$work/err")"
      grep -q "The firmware update was successful." "$work/out" || fail "[$row] no success"
      [ "$(trace_lines "not held off during the update (logind: ")" -eq 1 ] ||
        fail "[$row] wanted one trace line: $(grep 'sleep and shutdown' "$work/trail")"
      [ "$(trace_lines "")" -eq 1 ] || fail "[$row] more said than the one line"
      ! grep -q "logind\|sleep and shutdown" "$work/err" "$work/out" || fail "[$row] told the user"
    done
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "PASS ($case_name)"
