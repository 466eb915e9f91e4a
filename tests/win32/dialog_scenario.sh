#!/usr/bin/env bash
# One scenario of a Quellmark dialog program, run under Wine in a virtual display (the test
# runner is started by scripts/with-wine.sh) and driven from outside by dialog_driver.
#   dialog_scenario.sh SCENARIO PROGRAM.exe dialog_driver.exe ARTIFACT_DIR
set -uo pipefail

scenario=$1 program=$2 driver=$3 artifacts=$4
mkdir -p "$artifacts"
result_file="$WINEPREFIX/drive_c/users/Public/Corvane/PelorixFW.txt"
pid=

fail() {
  echo "FAIL ($scenario): $*" >&2
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}
# The driver is a Windows program: its lines end in "\r\n".
drive() { wine "$driver" "$@" | tr -d '\r'; }
winpath() { winepath -w "$1" 2>/dev/null; }
# key NAME...: real key presses in the virtual display, to the dialog (xdotool), so that the
# keys meet the focus as a user's would; a posted key message would skip that.
key() {
  local window
  window=$(xdotool search --sync --onlyvisible --name "Firmware Update Tool for CORVANE Pelorix" |
    head -1)
  # A new dialog takes the input focus a moment after it shows (longer while Wine turns its
  # large icon images into the window's icon); a user starts typing once it has.
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] && break
    sleep 0.1
  done
  [ "$i" -lt 50 ] || fail "the dialog never took the input focus"
  xdotool mousemove --window "$window" 4 4 key --delay 100 "$@"
  sleep 0.3
}
start() {
  wine "$program" </dev/null >/dev/null 2>&1 &
  pid=$!
}
# Waits up to $1 seconds for the program to end; its exit code in $rc.
wait_end() {
  local i
  for ((i = 0; i < $1 * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      rc=$?
      pid=
      return 0
    fi
    sleep 0.1
  done
  return 1
}
update_once() {  # update_once WHAT: waits for the offer, presses Update, sees it start
  drive wait-window 30 wait-log 'Please click the' 30 press 3 wait-log 'Updating...' 10 ||
    fail "$1: no update started"
}
close_dialog() {  # close_dialog WHAT
  drive press 2 || fail "$1: cannot press Close"
  wait_end 15 || fail "$1: Close did not end the program"
  [ "$rc" = 0 ] || fail "$1: exit code $rc"
}
expect_line() {  # expect_line "<output>" "<line>"
  grep -qxF -- "$2" <<<"$1" || fail "expected \"$2\" in:"$'\n'"$1"
}
# Nothing must carry the caption any more, once the program has ended.
expect_no_dialog() {
  local out
  out=$(drive count-windows) || fail "count-windows"
  expect_line "$out" "windows 0"
}

case "$scenario" in
  demo-update)
    rm -f "$result_file"
    start
    # One driver process for the first look, so that state, log and screenshot show one moment,
    # before the first scan 2 s after start.
    out=$(drive wait-window 30 state log shot "$(winpath "$artifacts/demo-start.png")") ||
      fail "no dialog"
    expect_line "$out" "close visible enabled"
    expect_line "$out" "update hidden disabled"
    expect_line "$out" "bar 0"
    expect_line "$out" "Please keep the Pelorix connected while running the firmware update."
    grep -qF "Corvane strongly recommends you disconnect all deivces from the Pelorix" <<<"$out" ||
      fail "second advice missing"
    grep -q "The Pelorix is connected" <<<"$out" && fail "the first scan ran before 2 s"
    # The background bitmap's grey, in the client area below the bar and left of the buttons.
    shot=$artifacts/demo-start.png
    pixel=$(convert "$shot" -format "%[pixel:p{10,h-10}]" info: 2>/dev/null)
    [ "$pixel" = "srgb(236,236,236)" ] || fail "background is $pixel, not the bitmap's grey"
    drive wait-log 'Please click the' 30 || fail "no update offered"
    out=$(drive state) || fail "state"
    expect_line "$out" "update visible enabled"
    expect_line "$out" "label Code Ver:V309  2018/09/28"
    drive press 3 || fail "cannot press Update"
    drive wait-log 'Updating...' 10 wait-bar 20 80 60 shot "$(winpath "$artifacts/demo-mid.png")" ||
      fail "no transfer under way"
    out=$(drive state) || fail "state"
    expect_line "$out" "close visible disabled"
    drive wait-log 'Please disconnect and then reconnect the Pelorix' 90 || fail "no success"
    out=$(drive state log shot "$(winpath "$artifacts/demo-end.png")") || fail "state"
    expect_line "$out" "bar 100"
    expect_line "$out" "colour 0xFF008000"
    expect_line "$out" "close visible enabled"
    expect_line "$out" "The firmware update was successful."
    expect_line "$out" "Device Version:V309"
    [ "$(cat "$result_file" 2>/dev/null)" = V309 ] ||
      fail "result file holds \"$(cat "$result_file" 2>/dev/null)\""
    drive press 2 || fail "cannot press Close"
    wait_end 15 || fail "Close did not end the program"
    [ "$rc" = 0 ] || fail "exit code $rc"
    expect_no_dialog
    ;;
  demo-stall)
    # The demo adapter goes silent mid-transfer: after the 10 s bound on its answer the log
    # says so and Close comes back, with no result file.
    rm -f "$result_file"
    QUELLMARK_DEMO_SIMULATE=silent=image0:100 start
    drive wait-window 30 wait-log 'Please click the' 30 press 3 wait-log 'Updating...' 10 ||
      fail "no update started"
    out=$(drive state) || fail "state"
    expect_line "$out" "close visible disabled"
    drive wait-log 'The Pelorix is not responding.' 40 || fail "no stall notice"
    out=$(drive state log shot "$(winpath "$artifacts/demo-stall.png")") || fail "state"
    expect_line "$out" "close visible enabled"
    expect_line "$out" "Please disconnect and then reconnect the Pelorix, and run the firmware update again."
    grep -q "The firmware update was successful" <<<"$out" && fail "success after a stall"
    drive press 2 || fail "cannot press Close"
    wait_end 15 || fail "Close did not end the program"
    [ "$rc" = 0 ] || fail "exit code $rc"
    [ ! -e "$result_file" ] || fail "a stalled update left a result file"
    expect_no_dialog
    ;;
  demo-flight-recorder)
    # The dialog keeps its update's recording beside the result file when it closes, and the
    # demo plays it back (QUELLMARK_DEMO_SIMULATE=replay=) to the same success. The recording
    # stays in the artifacts for demo-replay-divergence.
    flight="$WINEPREFIX/drive_c/users/Public/Corvane/last-update-1-1.txt"
    rm -f "$result_file" "$flight" "$artifacts/demo-flight.txt"
    QUELLMARK_DEMO_SIMULATE=latency=0,rejoin=200 start
    update_once recorded
    drive wait-log 'Please disconnect and then reconnect the Pelorix' 90 || fail "no success"
    close_dialog recorded
    [ -s "$flight" ] || fail "no flight recording: $(ls "${flight%/*}")"
    grep -q "^program QuellmarkDemo " "$flight" || fail "header: $(head -3 "$flight")"
    tail -n 1 "$flight" | grep -q "^end [0-9]*$" || fail "the recording is not whole"
    cp "$flight" "$artifacts/demo-flight.tmp" && mv "$artifacts/demo-flight.tmp" "$artifacts/demo-flight.txt"
    rm -f "$result_file"
    QUELLMARK_DEMO_SIMULATE="replay=$(winpath "$artifacts/demo-flight.txt"),latency=0" start
    update_once replayed
    drive wait-log 'Please disconnect and then reconnect the Pelorix' 90 || fail "the replay did not succeed"
    [ "$(cat "$result_file" 2>/dev/null)" = V309 ] || fail "the replay left no result file"
    out=$(drive log) || fail "log"
    grep -q "^replay: " <<<"$out" && fail "a replay that matched says it diverged:"$'\n'"$out"
    close_dialog replayed
    expect_no_dialog
    ;;
  demo-replay-divergence)
    # demo-flight-recorder's recording, changed in one byte of one request, played by the demo:
    # the log names the request as the console programs do and claims no success, whether the
    # change is in a slice mid-transfer (the update fails there as if the adapter were pulled,
    # with no result file) or in the update's last request, sent after the success is logged.
    recording="$artifacts/demo-flight.txt"
    [ -s "$recording" ] || fail "no recording from win32.demo-flight-recorder"
    # plant N: the N-th request of the recording with its byte 20 changed, as demo-planted.txt.
    plant() {
      local line
      line=$(grep -n " out " "$recording" | sed -n "$1p" | cut -d: -f1)
      [ -n "$line" ] || fail "the recording has no request $1"
      awk -v at="$line" 'NR == at { $4 = substr($4, 1, 40) (substr($4, 41, 2) == "ee" ? "ef" : "ee") substr($4, 43) } { print }' \
        "$recording" >"$artifacts/demo-planted.txt"
    }
    plant_and_start() {
      plant "$1"
      rm -f "$result_file"
      QUELLMARK_DEMO_SIMULATE="replay=$(winpath "$artifacts/demo-planted.txt"),latency=0" start
      update_once "request $1"
    }
    expect_divergence() {  # expect_divergence REQUEST LOG
      grep -qx "replay: request $1 differs from the recording at byte 20: expected .*, sent .*" <<<"$2" ||
        fail "request $1: no divergence line in the log:"$'\n'"$2"
      grep -q "The firmware update was successful" <<<"$2" && fail "request $1: a diverged replay claims success"
      return 0
    }
    plant_and_start 101
    drive wait-log 'The firmware update has failed' 60 || fail "a replay diverged mid-transfer did not fail"
    out=$(drive log shot "$(winpath "$artifacts/demo-replay-divergence.png")") || fail "log"
    expect_divergence 101 "$out"
    close_dialog "request 101"
    [ ! -e "$result_file" ] || fail "a replay diverged mid-transfer left a result file"
    # The image information, the update's last request ("0203feff02..."): the adapter's
    # restart may bring looks after it.
    last=$(grep " out " "$recording" | awk '$4 ~ /^0203feff02/ { n = NR } END { print n }')
    [ -n "$last" ] || fail "the recording has no image information request"
    plant_and_start "$last"
    drive wait-log "replay: request $last differs" 60 || fail "request $last: no divergence line"
    out=$(drive state log) || fail "state"
    expect_divergence "$last" "$out"
    expect_line "$out" "close visible enabled"
    grep -qx "replay: what the log said after the last request that matched is left out ([1-9][0-9]* of its texts)" <<<"$out" ||
      fail "request $last: the success logged before it is not said to be left out"
    close_dialog "request $last"
    expect_no_dialog
    ;;
  escape-mid-update)
    # Close is disabled while the image goes out. Escape and Alt+F4 do not end the dialog then
    # (a half-written adapter would be left behind): each says why in the log, and a shutdown
    # is held off. Once the update has ended, Escape ends the dialog as before.
    rm -f "$result_file"
    start
    drive wait-window 30 wait-log 'Please click the' 30 press 3 wait-bar 10 80 60 ||
      fail "no transfer under way"
    out=$(drive state end-session) || fail "driver"
    expect_line "$out" "close visible disabled"
    expect_line "$out" "end-session blocked"
    key Escape
    key alt+F4
    kill -0 "$pid" 2>/dev/null || fail "a key ended the program during the update"
    out=$(drive state log) || fail "the dialog went away during the update"
    expect_line "$out" "close visible disabled"
    waits=$(grep -cxF "The firmware update is still running; please wait until it has finished." \
      <<<"$out")
    [ "$waits" = 2 ] || fail "$waits lines say the update is still running, not one per key"
    drive wait-log 'Please disconnect and then reconnect the Pelorix' 90 >/dev/null ||
      fail "the update did not finish after the keys"
    out=$(drive state log end-session) || fail "state"
    expect_line "$out" "The firmware update was successful."
    expect_line "$out" "end-session allowed"
    [ "$(cat "$result_file" 2>/dev/null)" = V309 ] ||
      fail "result file holds \"$(cat "$result_file" 2>/dev/null)\""
    key Escape
    wait_end 15 || fail "Escape did not end the program after the update"
    [ "$rc" = 0 ] || fail "exit code $rc"
    expect_no_dialog
    ;;
  demo-keyboard)
    # A user on the keyboard alone: Tab to Update, Space, and once the update has ended Tab
    # then Escape. Disabling the focused Update button must not leave the focus with no
    # window, where the dialog manager ignores both keys.
    rm -f "$result_file"
    start
    drive wait-window 30 wait-log 'Please click the' 30 >/dev/null || fail "no update offered"
    for ((i = 0; i < 8; i++)); do
      out=$(drive state) || fail "state"
      grep -qx "focus 3" <<<"$out" && break
      key Tab
    done
    expect_line "$out" "focus 3"
    key space
    drive wait-log 'Updating...' 10 >/dev/null || fail "Space did not press Update"
    out=$(drive state) || fail "state"
    expect_line "$out" "focus dialog"
    drive wait-log 'Please disconnect and then reconnect the Pelorix' 90 >/dev/null ||
      fail "no success"
    out=$(drive state) || fail "state"
    expect_line "$out" "close visible enabled"
    key Tab
    out=$(drive state) || fail "state"
    grep -qx "focus none" <<<"$out" && fail "Tab left the focus with no window"
    key Escape
    wait_end 15 || fail "Tab then Escape did not end the program after the update"
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  hidden-commands)
    start
    # Before the first scan (2 s after start) adds to the log.
    out=$(drive wait-window 30 breaks command 1003 breaks) || fail "no dialog"
    expect_line "$out" "breaks 1"
    expect_line "$out" "breaks 10"
    key Tab
    out=$(drive state command 1001 256 state) || fail "driver"
    expect_line "$out" "focus 1005"  # Tab from Close goes to the log
    expect_line "$out" "focus 2"     # the mirror edit hands the focus on to Close
    key Escape
    wait_end 15 || fail "Escape did not end the program"
    ;;
  real-first-scan)
    start
    drive wait-window 30 || fail "no dialog"
    drive wait-log 'The Pelorix is disconnected' 10 shot "$(winpath "$artifacts/real-first-scan.png")" ||
      fail "no scan result"
    out=$(drive state) || fail "state"
    expect_line "$out" "update hidden disabled"
    drive press 2 || fail "cannot press Close"
    wait_end 15 || fail "Close did not end the program"
    expect_no_dialog
    ;;
  loads-bundle)
    # The first scan runs whatever the loader found; its log then holds any "ISP error N!".
    start
    drive wait-window 30 || fail "no dialog"
    drive wait-log 'The Pelorix is disconnected' 10 || fail "no scan result"
    out=$(drive log) || fail "log"
    ! grep -q "ISP error" <<<"$out" || fail "the bundle was not loaded:"$'\n'"$out"
    drive press 2 || fail "cannot press Close"
    wait_end 15 || fail "Close did not end the program"
    ;;
  escape)
    start
    drive wait-window 30 || fail "no dialog"
    key Escape
    wait_end 15 || fail "Escape did not end the program"
    [ "$rc" = 0 ] || fail "exit code $rc"
    expect_no_dialog
    ;;
  second-copy)
    start
    first=$pid
    drive wait-window 30 || fail "no dialog"
    timeout 20 wine "$program" </dev/null >/dev/null 2>&1
    second_rc=$?
    [ "$second_rc" = 0 ] || fail "the second copy ended with $second_rc"
    out=$(drive count-windows) || fail "count-windows"
    expect_line "$out" "windows 1"
    kill -0 "$first" 2>/dev/null || fail "the first copy went away"
    drive press 2 || fail "cannot press Close"
    wait_end 15 || fail "Close did not end the program"
    # With the first copy gone, its mutex went too: a new copy starts.
    start
    drive wait-window 30 || fail "no dialog after the first copy ended"
    key Escape
    wait_end 15 || fail "Escape did not end the program"
    ;;
  foreign-window)
    # A window of another program with the title (an Explorer folder, say) is not a copy.
    hold_out=$(mktemp)
    wine "$driver" hold-window "Firmware update tool" 30 >"$hold_out" 2>&1 &
    holder=$!
    for ((i = 0; i < 100; i++)); do
      grep -q holding "$hold_out" 2>/dev/null && break
      sleep 0.1
    done
    start
    drive wait-window 30 || { kill "$holder"; fail "no dialog beside the foreign window"; }
    key Escape
    wait_end 15 || { kill "$holder"; fail "Escape did not end the program"; }
    kill "$holder" 2>/dev/null
    rm -f "$hold_out"
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  foreign-dialog)
    hold_out=$(mktemp)
    wine "$driver" hold-dialog "Firmware update tool" 30 >"$hold_out" 2>&1 &
    holder=$!
    for ((i = 0; i < 100; i++)); do
      grep -q holding "$hold_out" 2>/dev/null && break
      sleep 0.1
    done
    start
    wait_end 20 || { kill "$holder"; fail "the program did not end beside the foreign window"; }
    kill -0 "$holder" 2>/dev/null || fail "the foreign window's process went away"
    kill "$holder" 2>/dev/null
    rm -f "$hold_out"
    [ "$rc" = 0 ] || fail "exit code $rc"
    expect_no_dialog
    ;;
  accessibility)
    # What a screen reader and a keyboard user meet: the log and the bar named by their labels,
    # the bar telling each move, Update and Close reached by their mnemonics (Alt+U, Alt+C).
    rm -f "$result_file"
    start
    out=$(drive wait-window 30 names) || fail "no dialog"
    expect_line "$out" "label 1005 Message log"
    expect_line "$out" "label 1002 Update progress"
    expect_line "$out" "text 2 &Close"
    expect_line "$out" "text 3 &Update"
    # Where the system's proxy answers (not under Wine), its names are the labels'.
    for pair in "1005 Message log" "1002 Update progress" "2 Close" "3 Update"; do
      name=$(grep "^name ${pair%% *} " <<<"$out" | cut -d' ' -f3-)
      [ "$name" = "(none)" ] || [ "$name" = "${pair#* }" ] ||
        fail "control ${pair%% *} is named \"$name\", not \"${pair#* }\""
    done
    drive wait-log 'Please click the' 30 >/dev/null || fail "no update offered"
    key alt+u
    drive wait-log 'Updating...' 10 >/dev/null || fail "Alt+U did not press Update"
    out=$(drive wait-bar 5 80 60 watch-value 2 shot "$(winpath "$artifacts/accessibility-mid.png")") ||
      fail "no transfer under way"
    changes=$(sed -n 's/^value-changes //p' <<<"$out")
    [ "${changes:-0}" -gt 0 ] || fail "the moving bar raised no value-change event"
    drive wait-log 'Please disconnect and then reconnect the Pelorix' 90 >/dev/null ||
      fail "no success"
    out=$(drive log) || fail "log"
    grep -qF "''Update''" <<<"$out" || fail "the log's texts changed: $out"
    key alt+c
    wait_end 15 || fail "Alt+C did not end the program"
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  planted-dlls)
    # DLLs of system names beside the program, as in a Downloads folder. Windows looks in the
    # program's folder first for DLLs it does not always take from System32; Wine prefers its
    # own unless told otherwise, so it is told to prefer what it finds there, as Windows does.
    # The program must take none of them, and still load its firmware, find adapters and show
    # its log.
    planted_dir="$QUELLMARK_SCRATCH/planted-dlls"
    rm -rf "$planted_dir"
    mkdir -p "$planted_dir"
    cp "$program" "$planted_dir/"
    names=(RICHED20.DLL hid.dll setupapi.dll bcrypt.dll)
    for name in "${names[@]}"; do
      cp "$QUELLMARK_PLANTED_DLL" "$planted_dir/$name"
    done
    program="$planted_dir/$(basename "$program")"
    export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;riched20,hid,setupapi,bcrypt=n,b"
    if [ "$(basename "$program")" = quellmark-cli.exe ]; then
      out=$(wine "$program" --yes --result-dir "$(winpath "$planted_dir/results")" </dev/null |
        tr -d '\r')
      rc=$?
      [ "$rc" = 3 ] || fail "exit code $rc, not 3 (no adapter)"
      expect_line "$out" "The Pelorix is disconnected."
    else
      start
      drive wait-window 30 wait-log 'The Pelorix is disconnected' 10 >/dev/null ||
        fail "no dialog, or no scan"
      out=$(drive log) || fail "log"
      drive press 2 || fail "cannot press Close"
      wait_end 15 || fail "Close did not end the program"
    fi
    grep -q "ISP error" <<<"$out" && fail "the firmware was not loaded: $out"
    for name in "${names[@]}"; do
      [ ! -e "$planted_dir/$name.loaded" ] || fail "the planted $name was loaded"
    done
    # The test would see a planted DLL that is loaded: a program beside it that loads it by bare
    # name takes it.
    cp "$driver" "$planted_dir/"
    wine "$planted_dir/$(basename "$driver")" load-library hid.dll >/dev/null || fail "load-library"
    [ -e "$planted_dir/hid.dll.loaded" ] || fail "a bare load did not take the planted hid.dll"
    rm -rf "$planted_dir"
    ;;
  long-path)
    # The program in a folder whose path is longer than MAX_PATH (300 characters and more).
    deep="$QUELLMARK_SCRATCH/long-path"
    rm -rf "$deep"
    # Wine shows the Linux path as Z: and the same path.
    while [ $((2 + ${#deep})) -lt 300 ]; do
      deep="$deep/a-folder-with-a-long-name-as-some-users-make-them-0123456789"
    done
    mkdir -p "$deep"
    cp "$program" "$deep/"
    program="$deep/$(basename "$program")"
    # winepath cuts long paths short; Wine shows the Linux path as Z: and the same path.
    long="Z:${program//\//\\}"
    [ "${#long}" -gt 300 ] || fail "the path \"$long\" is too short"
    start
    drive wait-window 30 wait-log 'Please click the' 30 >/dev/null ||
      fail "no update offered from a long path: $(drive log)"
    out=$(drive log) || fail "log"
    grep -q "ISP error" <<<"$out" && fail "the firmware was not found: $out"
    drive press 2 || fail "cannot press Close"
    wait_end 15 || fail "Close did not end the program"
    rm -rf "$QUELLMARK_SCRATCH/long-path"
    ;;
  language)
    # The dialog in the language of the user's interface (Wine takes it from LC_ALL) at a DPI
    # (Wine takes it from LogPixels, per process): its own texts are the catalog's, each fits
    # its control, and the screenshot is kept to be looked at.
    #   QUELLMARK_TEST_LOCALE=de_DE.UTF-8 QUELLMARK_TEST_DPI=144 QUELLMARK_PO=po/dialog/de.po
    # With QUELLMARK_TEST_UPDATE set, a whole update too.
    locale=$QUELLMARK_TEST_LOCALE dpi=$QUELLMARK_TEST_DPI po=${QUELLMARK_PO:-}
    # msgid -> msgstr of a one-line entry; the English itself without a catalog.
    translated() {
      [ -n "$po" ] || { printf '%s\n' "$1"; return; }
      awk -v id="msgid \"$1\"" '$0 == id { getline; sub(/^msgstr "/, ""); sub(/"$/, ""); print }' "$po"
    }
    desktop='HKCU\Control Panel\Desktop'
    trap 'wine reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1' EXIT
    wine reg add "$desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 ||
      fail "cannot set the DPI"
    LC_ALL=$locale start
    name=$(basename "$program" .exe)-${locale%%.*}-$dpi${QUELLMARK_ENGLISH:+-english}
    out=$(drive wait-window 30 wait-shown 3 30 texts fit shot "$(winpath "$artifacts/$name.png")") ||
      fail "no dialog, or Update never offered"
    echo "$out"
    expect_line "$out" "dpi $dpi"
    expect_line "$out" "caption $(translated 'Firmware Update Tool for CORVANE Pelorix')"
    expect_line "$out" "text 2 $(translated '&Close')"
    expect_line "$out" "text 3 $(translated '&Update')"
    expect_line "$out" "label 1005 $(translated 'Message log')"
    expect_line "$out" "label 1002 $(translated 'Update progress')"
    for id in 0 2 3; do
      expect_line "$out" "fit $id ok"
    done
    grep -qx overlap <<<"$out" && fail "the buttons overlap or leave the dialog"
    if [ -n "${QUELLMARK_TEST_UPDATE:-}" ]; then
      # A whole update, and the screen at its end: the log's success in the language.
      drive press 3 wait-bar 100 100 90 || fail "the update did not end"
      out=$(drive state log shot "$(winpath "$artifacts/$name-end.png")") || fail "state"
      expect_line "$out" "close visible enabled"
      grep -qF -- "$(translated 'The firmware update was successful.')" <<<"$out" ||
        fail "no success in the log's language:"$'\n'"$out"
    fi
    drive press 2 || fail "cannot press Close"
    wait_end 15 || fail "Close did not end the program"
    [ "$rc" = 0 ] || fail "exit code $rc"
    ;;
  *)
    fail "unknown scenario"
    ;;
esac
echo "PASS ($scenario)"
