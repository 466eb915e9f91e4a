#!/usr/bin/env bash
# The unmodified Quellmark.exe against the simulated Pelorix through Wine's own HID stack:
# the fake hidraw device of tests/linux_e2e (FUSE node, tmpfs sysfs, kernel uevents and udevd's
# copies of them) inside private mount, network and PID namespaces, Wine's udev bus reading
# it, and the dialog driven from outside in a virtual display, with real key presses from
# xdotool. Every case whose log can be compared runs the Linux program first against the same
# fake device and scenario: the dialog's log must read as its stdout, line breaks aside.
#   wine_hid.sh CASE NATIVE_BUILD WIN64_BUILD
# NATIVE_BUILD holds quellmark, quellmark-pack, standin/ and tests/linux_e2e/fake-hidraw;
# WIN64_BUILD holds Quellmark.exe, tests/dialog_driver.exe and tests/gone_probe.exe. The Wine prefix is WIN64_BUILD/
# wine-hid-prefix, made on first use with Wine's SDL bus off (with it on, Wine 8 never starts
# its udev bus). Screenshots go to WIN64_BUILD/test-artifacts/wine-hid. Exit 77 with the reason
# when the machine cannot host the suite; once it can, a failure is a failure. The case
# builds-under-tmp runs device-gone from copies of the builds under /tmp, which the suite's
# private /tmp must not hide; the case prefix only makes the prefix.
set -euo pipefail
case_name=$1 native=$(realpath -m "$2") win64=$(realpath -m "$3")
quellmark=$native/quellmark pack=$native/quellmark-pack standin=$native/standin
fake=$native/tests/linux_e2e/fake-hidraw
exe=$win64/Quellmark.exe console=$win64/quellmark-cli.exe driver=$win64/tests/dialog_driver.exe probe=$win64/tests/gone_probe.exe
prefix=$(realpath -m "$win64/wine-hid-prefix") artifacts=$win64/test-artifacts/wine-hid
here=$(dirname "$(realpath "$0")")
inputs=("$quellmark" "$pack" "$standin" "$fake" "$exe" "$console" "$driver" "$probe")

. "$here/../linux_e2e/e2e_lib.sh"

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ "$case_name" = builds-under-tmp ]; then
  # The suite keeps a private /tmp: builds that live under the machine's /tmp (a checkout
  # there) must still be found inside it. A copy of the inputs there runs the device-gone case,
  # with the same Wine prefix.
  for f in "${inputs[@]}"; do [ -e "$f" ] || fail "$f is not built"; done
  copy=$(mktemp -d /tmp/wine-hid-builds.XXXXXX)
  trap 'rm -rf "$copy"' EXIT
  for f in "${inputs[@]}"; do
    case "$f" in
      "$native"/*) to=$copy/native/${f#"$native"/} ;;
      *) to=$copy/win64/${f#"$win64"/} ;;
    esac
    mkdir -p "$(dirname "$to")"
    cp -a "$f" "$to"
  done
  ln -s "$prefix" "$copy/win64/wine-hid-prefix"
  rc=0
  "$0" device-gone "$copy/native" "$copy/win64" || rc=$?
  [ "$rc" -ne 77 ] || exit 77
  [ "$rc" -eq 0 ] || fail "device-gone from builds under /tmp ended with $rc"
  echo "ok ($case_name)"
  exit 0
fi

# The suite's own Wine prefix, made once. Every case takes its lock: each runs its own
# wineserver inside its namespace, and two servers on one prefix would overwrite each other's
# registry. The mark is written last: a set-up cut short (a killed run) is redone, not taken for
# a prefix with the SDL bus still on, in which no device ever shows.
prepare_prefix() {
  for tool in wine wineserver Xvfb xdotool; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  [ "$(id -u)" -eq 0 ] || skip "needs root for private mount and network namespaces and FUSE"
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/quellmark-prefix-ready" ]; then
    echo "wine-hid: creating the Wine prefix $prefix"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    wine wineboot --init </dev/null >/dev/null 2>&1
    # Without a window manager every close stalls; a crash would open a modal dialog.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
      </dev/null >/dev/null 2>&1 || fail "cannot set up the prefix"
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1 || fail "cannot set up the prefix"
    wine reg add 'HKLM\System\CurrentControlSet\Services\WineBus' /v 'Enable SDL' \
      /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || fail "cannot set up the prefix"
    wineserver -k
    wineserver -w
    : >"$prefix/quellmark-prefix-ready"
  fi
}

if [ "$case_name" = prefix ]; then
  # Only the prefix, made ahead of the cases (the test command does it while it builds).
  prepare_prefix
  echo "ok ($case_name)"
  exit 0
fi

if [ -z "${QUELLMARK_E2E_NAMESPACE:-}" ]; then
  for f in "${inputs[@]}"; do
    [ -e "$f" ] || fail "$f is not built"
  done
  prepare_prefix
  mkdir -p "$artifacts"
  e2e_enter_namespaces 300 "$0" "$@"
fi

# --- inside the namespaces ------------------------------------------------------------------
# The wineserver's socket and the X server's lock and socket live in /tmp: a private one keeps
# them from the machine's other Wine and X users, and takes them away with the namespace. It
# would hide a checkout that lives under the machine's /tmp, so the folders there that hold
# the builds, the prefix or this suite are bound back in at their own paths, reached through a
# descriptor of the machine's /tmp opened before it was covered (mount must not resolve that
# path to a name, which would now name the empty folder under the private /tmp).
exec 8</tmp
mount -t tmpfs wine-hid-tmp /tmp
for dir in "$native" "$win64" "$prefix" "$here"; do
  case "$dir" in
    /tmp/?*) top=${dir#/tmp/} top=/tmp/${top%%/*} ;;
    *) continue ;;
  esac
  mountpoint -q "$top" && continue
  mkdir "$top"
  mount --no-canonicalize --bind "/proc/self/fd/8/${top#/tmp/}" "$top"
done
exec 8<&-
for f in "${inputs[@]}"; do
  [ -e "$f" ] || fail "$f cannot be seen inside the namespaces"
done
mkdir -p "$QUELLMARK_E2E_NAMESPACE"
e2e_setup_inside
# libudev turns a "udev" monitor off when it sees no udevd: a control file says there is one.
mkdir -p /run/udev
mount -t tmpfs udev-run /run/udev
: >/run/udev/control

# The adapter comes back 1 s after it leaves, as a USB device takes about that long to be
# enumerated again. Wine 8 drops an arrival that comes while its removal of the same device is
# still under way (winebus logs the new device; Plug and Play never reports it): with 200 ms a
# loaded machine lost the restart into the boot loader now and then, with 0 ms always.
fast=latency=0,rejoin=1000
caption="Firmware Update Tool for CORVANE Pelorix"
result_file=$WINEPREFIX/drive_c/users/Public/Corvane/PelorixFW.txt
success_tail="Please disconnect and then reconnect the Pelorix for the firmware changes to take effect."
failed_line="The firmware update has failed. Error: 0xFFFF."

# A copy of each program carrying the stand-in firmware under plan $1.
programs_for_plan() {
  cp "$quellmark" "$work/quellmark"
  cp "$exe" "$work/Quellmark.exe"
  cp "$console" "$work/quellmark-cli.exe"
  if [ "$1" != 1 ]; then
    "$pack" build --plan "$1" --output "$work/plan.bundle" "$standin"/image{0,1,2,3,4}.bin \
      >/dev/null || fail "cannot build a plan $1 bundle"
    "$pack" replace "$work/quellmark" "$work/plan.bundle" >/dev/null || fail "replace"
    "$pack" replace "$work/Quellmark.exe" "$work/plan.bundle" >/dev/null || fail "replace"
    "$pack" replace "$work/quellmark-cli.exe" "$work/plan.bundle" >/dev/null || fail "replace"
  fi
}

# --- the Linux program: what the log must read ---------------------------------------------
# linux_reference WHEN FAKE_ARGS... -- QUELLMARK_ARGS...: WHEN is "before" (plugged before the
# program starts) or "after" (once it watches). Its stdout goes to $work/linux.out.
linux_reference() {
  local when=$1
  shift
  local fake_args=()
  while [ "$1" != -- ]; do fake_args+=("$1"); shift; done
  shift
  start_fake "${fake_args[@]}"
  if [ "$when" = before ]; then
    echo plug >&4
    wait_for "$work/fake.out" attached 10 "$fake_pid"
  fi
  timeout -k 5 150 "$work/quellmark" --result-dir "$work/results-linux" "$@" \
    >"$work/linux.out" 2>"$work/linux.err" </dev/null &
  local pid=$!
  wait_for "$work/linux.err" "watching for adapters" 30 "$pid"
  [ "$when" = before ] || echo plug >&4
  linux_rc=0
  wait "$pid" || linux_rc=$?
  [ "$linux_rc" -ne 124 ] || fail "the Linux program did not end in time"
  stop_fake
  e2e_fresh_sys
}

# --- the Windows program ---------------------------------------------------------------------
x_pid=
start_display() {
  Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.err" 2>&1 &
  x_pid=$!
  export DISPLAY=:7
  local i
  for ((i = 0; i < 100; i++)); do
    [ -S /tmp/.X11-unix/X7 ] && return 0
    sleep 0.1
  done
  fail "Xvfb did not start"
}

# Starts the wineserver and Wine's services (the HID bus among them) before any program: a
# server started by a program would outlive it holding its output open.
# Wine's processes never get the fake's command pipe (fd 4): a wineserver that held it would
# keep the fake from ever seeing the end of its input.
start_wine() {
  wineserver -p 4>&-
  WINEDEBUG=${QUELLMARK_WINE_HID_DEBUG:--all} wine wineboot </dev/null >/dev/null \
    2>"$work/wineboot.err" 4>&- ||
    fail "wineboot failed"
}

dialog_pid=
start_dialog() {
  rm -f "$result_file"
  wine "$work/Quellmark.exe" </dev/null >"$work/dialog.out" 2>"$work/dialog.err" 4>&- &
  dialog_pid=$!
  drive wait-window 30 >/dev/null || fail "no dialog"
}

# The console program with --yes, its stdout in $work/console.out, its stderr in
# $work/console.err; console_pid is its process.
console_pid=
start_console() {
  rm -f "$result_file"
  wine "$work/quellmark-cli.exe" --yes "$@" </dev/null >"$work/console.out" \
    2>"$work/console.err" 4>&- &
  console_pid=$!
}
# wait_exit PID SECONDS MESSAGE: waits for the program to end, its exit code in exit_rc;
# fails with MESSAGE when it is still running after SECONDS.
exit_rc=
wait_exit() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    if ! kill -0 "$1" 2>/dev/null; then
      exit_rc=0
      wait "$1" || exit_rc=$?
      return 0
    fi
    sleep 0.1
  done
  fail "$3"
}
# expect_console_rc CODE ARGS...: the console program run to its end (at most 120 s), its
# stdout and stderr in $work/console.out and .err; fails unless it ends with CODE.
expect_console_rc() {
  local want=$1 rc=0
  shift
  timeout -k 5 120 wine "$work/quellmark-cli.exe" "$@" </dev/null >"$work/console.out" \
    2>"$work/console.err" 4>&- || rc=$?
  [ "$rc" -eq "$want" ] || fail "quellmark-cli.exe $* ended with $rc, wanted $want: $(cat "$work/console.err")"
}
# wait_listed COUNT SECONDS: until quellmark-cli.exe --list shows COUNT adapters. Wine's HID
# driver takes the fake's nodes up a moment after wineboot; a look right away can find none.
# Its exit code is not asked: an adapter of another product is listed, and the look ends with 3.
wait_listed() {
  local deadline=$((SECONDS + $2))
  until timeout -k 5 60 wine "$work/quellmark-cli.exe" --list </dev/null >"$work/console.out" \
    2>"$work/console.err" 4>&-
    [ "$(grep -c . "$work/console.out")" -ge "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "fewer than $1 adapters listed within $2 s"
    sleep 0.5
  done
}
# Plugs the fake's adapter into a running Wine and waits until Wine's HID driver has taken it
# up (the console program lists it): a dialog started next must find it at its first scan, 2 s
# after it starts, however slowly Wine runs; one that came first would log it disconnected.
plug_seen() {
  echo plug >&4
  wait_listed 1 30
}
# two_adapters_up SIM: the fake serving two adapters with SIM, both plugged, Wine up, and both
# listed by the console program.
two_adapters_up() {
  start_fake --sim "$1"
  echo plug >&4
  wait_for "$work/fake.out" "attached hidraw1" 10 "$fake_pid"
  start_wine
  wait_listed 2 30
}
# Waits (at most $1 s) for the console program to end; its exit code in console_rc.
wait_console() {
  wait_exit "$console_pid" "$1" "the console program did not end within $1 s"
  console_rc=$exit_rc
}
# Its stdout against the Linux program's, byte for byte: both are the message log as it is.
compare_console() {
  cmp -s "$work/linux.out" "$work/console.out" ||
    fail "the console program's stdout differs from the Linux program's:"$'\n'"$(diff <(cat -A "$work/linux.out") <(cat -A "$work/console.out"))"
}

# The driver is a Windows program: its lines end in "\r\n".
drive() { wine "$driver" "$@" 4>&- | tr -d '\r'; }

dialog_rc=
wait_dialog_end() {
  wait_exit "$dialog_pid" "$1" "$2"
  dialog_rc=$exit_rc
}

# key NAME...: real key presses in the virtual display, to the dialog's window.
key() {
  local window
  window=$(xdotool search --sync --onlyvisible --name "$caption" | head -1)
  # A new dialog takes the input focus a moment after it shows; a user types once it has.
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && break
    sleep 0.1
  done
  [ "$i" -lt 50 ] || fail "the dialog never took the input focus"
  xdotool mousemove --window "$window" 4 4 key --delay 100 "$@"
  sleep 0.3
}

expect_line() {  # expect_line "<output>" "<line>"
  grep -qxF -- "$2" <<<"$1" || fail "expected \"$2\" in:"$'\n'"$1"
}

shot() { drive shot "$(winepath -w "$artifacts/$case_name-$1.png" 2>/dev/null)" >/dev/null; }

# The dialog's log now, line breaks aside, against the Linux program's stdout. With
# "any-send-code", a "Send Error" line's code is left out: it is the system's own (an errno on
# Linux, a Windows error code here), so the two can never agree.
compare_logs() {
  drive log >"$work/dialog-log.txt" || fail "cannot read the log"
  local a b codes=s/x/x/
  [ "${1:-}" != any-send-code ] || codes='s/^\(Send Error,Error Code is:\)0x[0-9a-f]*$/\1<code>/'
  a=$(tr -d '\r' <"$work/linux.out" | sed -e "$codes" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
  b=$(sed -e "$codes" "$work/dialog-log.txt" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
  [ "$a" = "$b" ] ||
    fail "the dialog's log differs from the Linux program's stdout:"$'\n'"$(diff <(echo "$a") <(echo "$b"))"
}

# Tab until the focus is on control $1 (at most 8 presses).
tab_to() {
  local i out
  for ((i = 0; i < 8; i++)); do
    out=$(drive state)
    grep -qx "focus $1" <<<"$out" && return 0
    key Tab
  done
  fail "Tab never reached control $1"
}

# A whole update: success entry, green full bar, Close enabled, V309 in the result file.
expect_success() {
  drive wait-log "$success_tail" 240 >/dev/null || fail "no success"
  local out
  out=$(drive state) || fail "state"
  shot end
  expect_line "$out" "bar 100"
  expect_line "$out" "colour 0xFF008000"
  expect_line "$out" "close visible enabled"
  [ "$(cat "$result_file" 2>/dev/null)" = V309 ] ||
    fail "result file holds \"$(cat "$result_file" 2>/dev/null)\""
  compare_logs
}

start_display
case "$case_name" in
  plan1-plugged-before)
    # Plugged before Wine and the program start: found by Wine's first enumeration and by
    # the dialog's first scan. Update pressed with Tab and Space; Escape ends it afterwards.
    programs_for_plan 1
    linux_reference before --sim "$fast" -- --yes
    [ "$linux_rc" -eq 0 ] || fail "the Linux program ended with $linux_rc"
    start_fake --sim "$fast"
    echo plug >&4
    wait_for "$work/fake.out" attached 10 "$fake_pid"
    start_wine
    start_dialog
    drive wait-log "Please click the" 30 >/dev/null || fail "no update offered"
    tab_to 3
    key space
    drive wait-log "Updating..." 10 >/dev/null || fail "Space did not press Update"
    expect_success
    grep -q "^detached hidraw0" "$work/fake.out" || fail "the adapter never restarted"
    key Escape
    wait_dialog_end 15 "Escape did not end the dialog after the update"
    stop_fake
    ;;
  plan2-plugged-after | plan3-plugged-after)
    # Plugged once the dialog runs: the arrival, then the scan 8 s later.
    plan=${case_name:4:1}
    programs_for_plan "$plan"
    linux_reference after --sim "$fast" -- --yes
    [ "$linux_rc" -eq 0 ] || fail "the Linux program ended with $linux_rc"
    start_wine
    start_fake --sim "$fast"
    start_dialog
    # Before the first scan, 2 s after start, as the Linux program's: the arrival re-arms the
    # scan for 8 s later, so the log never says "disconnected".
    echo plug >&4
    plugged=$SECONDS
    drive wait-log "Please click the" 20 >/dev/null || fail "no update offered after the plug"
    [ $((SECONDS - plugged)) -ge 7 ] || fail "the scan came sooner than 8 s after the arrival"
    drive press 3 >/dev/null || fail "cannot press Update"
    expect_success
    if [ "$plan" = 2 ]; then
      key Tab Escape
      wait_dialog_end 15 "Tab then Escape did not end the dialog after the update"
    else
      drive press 2 >/dev/null || fail "cannot press Close"
      wait_dialog_end 15 "Close did not end the dialog"
    fi
    stop_fake
    ;;
  unplug-mid-image0)
    # The adapter leaves the bus for good at the 100th slice of image 0, in its boot loader.
    programs_for_plan 1
    linux_reference before --sim "$fast,leave=image0:100" -- --yes
    [ "$linux_rc" -eq 1 ] || fail "the Linux program ended with $linux_rc"
    start_wine
    start_fake --sim "$fast,leave=image0:100"
    plug_seen
    start_dialog
    drive wait-log "Please click the" 30 press 3 >/dev/null || fail "no update offered"
    drive wait-log "$failed_line" 120 >/dev/null || fail "no failure message"
    out=$(drive state)
    shot end
    expect_line "$out" "close visible enabled"
    [ ! -e "$result_file" ] || fail "a failed update left a result file"
    [ "$(grep -c "^detached" "$work/fake.out")" -eq 2 ] || fail "the adapter did not leave twice"
    compare_logs
    drive press 2 >/dev/null || fail "cannot press Close"
    wait_dialog_end 15 "Close did not end the dialog"
    stop_fake
    ;;
  other-product)
    # An adapter on another product id is named, with both models, and never offered Update;
    # Escape at start ends the dialog.
    programs_for_plan 1
    linux_reference before --sim "$fast,pid=f401" -- --yes
    [ "$linux_rc" -eq 3 ] || fail "the Linux program ended with $linux_rc"
    grep -q "PID error!" "$work/linux.out" || fail "the Linux program printed no PID error"
    start_wine
    start_fake --sim "$fast,pid=f401"
    plug_seen
    start_dialog
    drive wait-log "PID error!" 10 >/dev/null || fail "no PID error"
    out=$(drive state)
    expect_line "$out" "update hidden disabled"
    compare_logs
    key Escape
    wait_dialog_end 15 "Escape did not end the dialog"
    stop_fake
    ;;
  boot-loader)
    # Already in its boot loader (an update that was cut short): Update is offered and works.
    programs_for_plan 1
    linux_reference before --sim "$fast,boot=1" -- --yes
    [ "$linux_rc" -eq 0 ] || fail "the Linux program ended with $linux_rc"
    start_wine
    start_fake --sim "$fast,boot=1"
    plug_seen
    start_dialog
    # No version to compare in the boot loader: the scan logs nothing and offers Update.
    for ((i = 0; i < 40; i++)); do
      out=$(drive state)
      grep -qx "update visible enabled" <<<"$out" && break
      sleep 0.5
    done
    expect_line "$out" "update visible enabled"
    drive press 3 >/dev/null || fail "cannot press Update"
    expect_success
    drive press 2 >/dev/null || fail "cannot press Close"
    wait_dialog_end 15 "Close did not end the dialog"
    stop_fake
    ;;
  escape)
    # Real Escape presses: at start it ends the dialog. In the middle of the transfer (Close
    # disabled) Escape and Alt+F4 end nothing and each says so in the log; the update goes on
    # to its end, after which Escape ends the dialog.
    programs_for_plan 1
    start_wine
    start_fake --sim "$fast"
    plug_seen
    start_dialog
    key Escape
    wait_dialog_end 15 "Escape did not end the dialog at start"
    # The adapter answers at most every 200 ms until the keys are done: image 0 (some 600
    # answers) is still on its way however long they take, and each answer still comes well
    # within the dialog's 10 s bound.
    echo "slow 1 200" >&4
    start_dialog
    drive wait-log "Please click the" 30 press 3 wait-bar 10 80 60 >/dev/null ||
      fail "no transfer under way"
    out=$(drive state)
    expect_line "$out" "close visible disabled"
    key Escape
    key alt+F4
    kill -0 "$dialog_pid" 2>/dev/null || fail "a key ended the dialog during the update"
    out=$(drive state log) || fail "the dialog went away during the update"
    waits=$(grep -cxF "The firmware update is still running; please wait until it has finished." \
      <<<"$out")
    [ "$waits" = 2 ] || fail "$waits lines say the update is still running, not one per key"
    echo "slow 1 0" >&4
    drive wait-log "$success_tail" 240 >/dev/null || fail "no success after the keys"
    out=$(drive state) || fail "state"
    expect_line "$out" "close visible enabled"
    [ "$(cat "$result_file" 2>/dev/null)" = V309 ] ||
      fail "result file holds \"$(cat "$result_file" 2>/dev/null)\""
    key Escape
    wait_dialog_end 15 "Escape did not end the dialog after the update"
    stop_fake
    ;;
  write-fails | read-fails)
    # A transfer error on an adapter that stays plugged, in the middle of image 0: the
    # request or its answer is lost and the adapter says nothing more.
    programs_for_plan 1
    fault=(--fail-write 150)
    [ "$case_name" = write-fails ] || fault=(--fail-read 150)
    linux_reference before --sim "$fast" "${fault[@]}" -- --yes --give-up-after 10
    [ "$linux_rc" -eq 6 ] || fail "the Linux program ended with $linux_rc"
    start_wine
    start_fake --sim "$fast" "${fault[@]}"
    echo plug >&4
    start_dialog
    drive wait-log "Please click the" 30 press 3 >/dev/null || fail "no update offered"
    drive wait-log "Updating..." 10 >/dev/null || fail "no update"
    # Nothing more comes from the adapter: after the bound on an answer the log says so and
    # Close comes back, as the Linux program's log says before it gives up.
    drive wait-log "The Pelorix is not responding." 30 >/dev/null || fail "no stall notice"
    out=$(drive state) || fail "state"
    expect_line "$out" "close visible enabled"
    shot stalled
    compare_logs any-send-code
    key Escape
    wait_dialog_end 15 "Escape did not end the dialog"
    stop_fake
    ;;
  silent)
    # The adapter stops answering in the middle of image 0 and stays plugged: after the bound
    # on an answer the log says so and Close comes back, as the Linux program's log says.
    programs_for_plan 1
    linux_reference before --sim "$fast,silent=image0:100" -- --yes --give-up-after 10
    [ "$linux_rc" -eq 6 ] || fail "the Linux program ended with $linux_rc"
    start_wine
    start_fake --sim "$fast,silent=image0:100"
    plug_seen
    start_dialog
    drive wait-log "Please click the" 30 press 3 >/dev/null || fail "no update offered"
    drive wait-log "The Pelorix is not responding." 40 >/dev/null || fail "no stall notice"
    out=$(drive state) || fail "state"
    expect_line "$out" "close visible enabled"
    [ ! -e "$result_file" ] || fail "a stalled update left a result file"
    shot stalled
    compare_logs
    drive press 2 >/dev/null || fail "cannot press Close"
    wait_dialog_end 15 "Close did not end the dialog"
    stop_fake
    ;;
  device-gone)
    # A read pending on the adapter when it is unplugged: the code it ends with must be one
    # the backend takes for the device gone, as are those of the transfers after it.
    start_wine
    start_fake --sim "$fast"
    echo plug >&4
    wait_for "$work/fake.out" attached 10 "$fake_pid"
    wine "$probe" </dev/null >"$work/probe.out" 2>"$work/probe.err" 4>&- &
    probe_pid=$!
    wait_for "$work/probe.out" pending 30 "$probe_pid"
    echo unplug >&4
    probe_rc=0
    wait "$probe_pid" || probe_rc=$?
    tr -d '\r' <"$work/probe.out"
    [ "$probe_rc" -eq 0 ] || fail "the pending read did not end as the device gone"
    tr -d '\r' <"$work/probe.out" | grep -q "^next-read .* gone$" || fail "a read after the removal"
    stop_fake
    ;;
  console-plugged-before | console-plugged-after)
    # quellmark-cli.exe as a script runs it: a whole update across the restart into the boot
    # loader, hearing of it through its message-only window; plugged after, the arrival first.
    programs_for_plan 1
    when=${case_name#console-plugged-}
    linux_reference "$when" --sim "$fast" -- --yes
    [ "$linux_rc" -eq 0 ] || fail "the Linux program ended with $linux_rc"
    start_fake --sim "$fast"
    if [ "$when" = before ]; then
      echo plug >&4
      wait_for "$work/fake.out" attached 10 "$fake_pid"
    fi
    start_wine
    start_console
    wait_for "$work/console.err" "watching for adapters coming and going" 30 "$console_pid"
    [ "$when" = before ] || echo plug >&4
    wait_console 120
    [ "$console_rc" -eq 0 ] || fail "ended with $console_rc: $(cat "$work/console.err")"
    compare_console
    [ "$(cat "$result_file" 2>/dev/null)" = V309 ] ||
      fail "result file holds \"$(cat "$result_file" 2>/dev/null)\""
    grep -q "^detached hidraw0" "$work/fake.out" || fail "the adapter never restarted"
    stop_fake
    ;;
  console-unplug-mid-image0)
    programs_for_plan 1
    linux_reference before --sim "$fast,leave=image0:100" -- --yes
    [ "$linux_rc" -eq 1 ] || fail "the Linux program ended with $linux_rc"
    start_fake --sim "$fast,leave=image0:100"
    echo plug >&4
    start_wine
    start_console
    wait_console 120
    [ "$console_rc" -eq 1 ] || fail "ended with $console_rc: $(cat "$work/console.err")"
    compare_console
    [ ! -e "$result_file" ] || fail "a failed update left a result file"
    stop_fake
    ;;
  two-adapters)
    # Two adapters, and Wine names neither port nor serial. The console program lists both and
    # finds that one needs an update; the dialog says that two are connected and updates the
    # first it finds, across that one's restart into its boot loader, never writing to the
    # other. Then, with the dialog holding the adapters (the one lock they share here), the
    # console program refuses to touch the other and ends with 7.
    programs_for_plan 1
    two_adapters_up "units=2,$fast"
    echo "dump before" >&4
    wait_for "$work/fake.out" "dumped before" 10 "$fake_pid"
    expect_console_rc 0 --list --json
    [ "$(grep -c '^{"schema":1,"type":"adapter",' "$work/console.out")" -eq 2 ] ||
      fail "--list --json: $(cat "$work/console.out")"
    expect_console_rc 0 --list
    other=$(tr -d '\r' <"$work/console.out" | sed -n '2s/ .*//p')
    [ -n "$other" ] || fail "--list names no second adapter: $(cat "$work/console.out")"
    expect_console_rc 8 --check
    start_dialog
    drive wait-log "Please click the" 30 >/dev/null || fail "no update offered"
    drive log | grep -qxF "2 Pelorix adapters are connected. Only one is updated: the first found." ||
      fail "the log does not say that two adapters are connected"
    drive press 3 >/dev/null || fail "cannot press Update"
    drive wait-log "$success_tail" 120 >/dev/null || fail "no success"
    [ "$(cat "$result_file" 2>/dev/null)" = V309 ] || fail "no result file"
    expect_console_rc 7 --yes --device "$other"
    grep -q "another running copy is updating the adapter" "$work/console.err" ||
      fail "the held console program does not say why: $(cat "$work/console.err")"
    echo "dump after" >&4
    wait_for "$work/fake.out" "dumped after" 10 "$fake_pid"
    updated=0
    for u in 1 2; do
      if cmp -s "$work/unit$u-after.image0" "$standin/image0.bin"; then
        updated=$((updated + 1))
      else
        for part in image0 chip1 chip2-1 chip2-2; do
          cmp "$work/unit$u-before.$part" "$work/unit$u-after.$part" ||
            fail "unit $u, not the one updated, had its $part written"
        done
      fi
    done
    [ "$updated" -eq 1 ] || fail "$updated adapters hold the new image 0, not one"
    drive press 2 >/dev/null || fail "cannot press Close"
    wait_dialog_end 15 "Close did not end the dialog"
    stop_fake
    ;;
  held-by-console)
    # The console program updates one of two adapters; the dialog, started meanwhile, finds the
    # adapter held, sends nothing and tells the user why.
    programs_for_plan 1
    two_adapters_up "units=2,$fast"
    first=$(tr -d '\r' <"$work/console.out" | sed -n '1s/ .*//p')
    # Both adapters (Wine's names do not say which unit is which) answer at most every 200 ms
    # until the dialog has looked: the console program's update (some 600 answers) still holds
    # them then, however long Wine takes to start the dialog.
    echo "slow 1 200" >&4
    echo "slow 2 200" >&4
    start_console --device "$first"
    wait_for "$work/console.out" "Updating..." 30 "$console_pid"
    start_dialog
    drive wait-log "held by another running firmware update program" 15 >/dev/null ||
      fail "the dialog does not say that the adapter is held"
    drive log | grep -qxF "device Error!" || fail "no line for the adapter not opened"
    drive state | grep -qx "update hidden disabled" || fail "Update offered on a held adapter"
    echo "slow 1 0" >&4
    echo "slow 2 0" >&4
    wait_console 120
    [ "$console_rc" -eq 0 ] || fail "the console program ended with $console_rc"
    [ "$(tr -d '\r' <"$work/console.out" | tail -1)" = "$success_tail" ] ||
      fail "the console program did not end in the success message"
    drive press 2 >/dev/null || fail "cannot press Close"
    wait_dialog_end 15 "Close did not end the dialog"
    stop_fake
    ;;
  all-adapters)
    # quellmark-cli.exe --all --yes with two adapters: both updated to the image carried, one
    # after the other, since Wine names neither (each unit's restart is over before the next
    # one's begins).
    programs_for_plan 1
    two_adapters_up "units=2,$fast"
    expect_console_rc 0 --all --yes
    [ "$(tr -d '\r' <"$work/console.err" | grep -c ': updated$')" -eq 2 ] ||
      fail "the summary does not say both were updated: $(cat "$work/console.err")"
    echo "dump after" >&4
    wait_for "$work/fake.out" "dumped after" 10 "$fake_pid"
    for u in 1 2; do
      cmp "$work/unit$u-after.image0" "$standin/image0.bin" || fail "unit $u does not hold image 0"
    done
    restarts=$(sed -n '/^\(de\|at\)tached/p' "$work/fake.out" | tail -n +3 | cut -d' ' -f2 | paste -sd' ')
    case "$restarts" in
      "hidraw0 hidraw0 hidraw1 hidraw1" | "hidraw1 hidraw1 hidraw0 hidraw0") ;;
      *) fail "the units did not restart one after the other: $(cat "$work/fake.out")" ;;
    esac
    stop_fake
    ;;
  *) fail "unknown case" ;;
esac
echo "ok ($case_name)"
