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
# The system's English, whatever the machine's locale; a case that wants a language sets it.
unset LANGUAGE LC_ALL LC_MESSAGES LANG QUELLMARK_ENGLISH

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

# The program on a pseudo terminal (script, from util-linux), stdout and stderr both on it as
# in a user's window, everything it showed in $work/tty. $work/pid holds the program's pid.
# The first argument is a command run alongside, standing in for the user at the keyboard:
# what it prints is typed; it should return once the program has ended.
on_terminal() {
  local user=$1; shift
  local cmd
  cmd=$(printf '%q ' sh -c 'echo $$ >"$0"; exec "$@"' "$work/pid" "$quellmark" "$@")
  # The user must not read the last run's screen: the new one is opened only as script starts.
  rm -f "$work/pid" "$work/tty"
  set +e
  $user | script -qfec "$cmd" /dev/null >"$work/tty" 2>&1
  rc=$?
  set -e
}
program_running() { [ ! -s "$work/pid" ] || kill -0 "$(cat "$work/pid")" 2>/dev/null; }
until_ended() { while program_running; do sleep 0.2; done; }
# Waits (at most 60 s) until the terminal shows $1.
until_shown() {
  local i
  for i in $(seq 300); do grep -q -- "$1" "$work/tty" 2>/dev/null && return 0; sleep 0.2; done
  return 1
}
# Waits (at most 60 s) until the file $1 holds $2.
until_in() {
  local i
  for i in $(seq 300); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.2; done
  return 1
}
log_lines() { tr -d '\r' <"$work/out"; }

case "$case_name" in
  plan1-log)
    # The whole log of an update, byte for byte; the Windows console program is held to the
    # same file.
    expect_rc 0 "$quellmark" --simulate=$fast --yes --result-dir "$work/results"
    cmp "$(dirname "$0")/plan1-update.log" "$work/out" ||
      fail "stdout differs: $(diff <(cat -A "$(dirname "$0")/plan1-update.log") <(cat -A "$work/out") | head -5)"
    ;;
  plan1-log-de | plan1-log-ja)
    # The same update in German, and in Japanese through a pipe as a script would read it: the
    # log worded from the catalogs, UTF-8; the support trail and the result file stay English.
    lang=${case_name#plan1-log-}
    set +e
    env LANG="${lang}_${lang^^}.UTF-8" "$quellmark" --simulate=$fast --yes \
      --result-dir "$work/results" --log-file "$work/trail" 2>"$work/err" </dev/null |
      cat >"$work/out"
    rc=${PIPESTATUS[0]}
    set -e
    [ "$rc" -eq 0 ] || { cat "$work/err" >&2; fail "exit code $rc"; }
    cmp "$(dirname "$0")/plan1-update.$lang.log" "$work/out" ||
      fail "stdout differs: $(diff "$(dirname "$0")/plan1-update.$lang.log" "$work/out" | head -5)"
    grep -q $'^Device Version:V309\r$' "$work/trail" || fail "the trail is not in English"
    [ "$(cat "$work/results/PelorixFW.txt")" = V309 ] || fail "result file"
    ;;
  language-choice)
    # Which language the program speaks, seen in the usage error it gives at once (no adapter
    # needed): the locale variables, LANGUAGE, and what forces or falls back to English.
    while IFS='|' read -r label environment args want; do
      set +e
      # shellcheck disable=SC2086 # the environment and arguments are word lists
      env $environment "$quellmark" $args --bogus >"$work/out" 2>"$work/err" </dev/null
      rc=$?
      set -e
      [ "$rc" -eq 2 ] || fail "$label: exit code $rc"
      first=$(head -n 1 "$work/err")
      [ "$first" = "$quellmark$want" ] || fail "$label: '$first', wanted '$quellmark$want'"
    done <<'TABLE'
japanese|LANG=ja_JP.UTF-8||: 不明な引数「--bogus」
german by LC_ALL|LANG=fr_FR.UTF-8 LC_ALL=de_DE.UTF-8||: unbekanntes Argument „--bogus“
chinese by LANGUAGE|LANG=es_ES.UTF-8 LANGUAGE=zh_CN:es||：未知参数“--bogus”
LANGUAGE ignored in the C locale|LANG=C LANGUAGE=fr||: unknown argument '--bogus'
unknown locale|LANG=xx_YY.UTF-8||: unknown argument '--bogus'
malformed locale|LANG=../../ja||: unknown argument '--bogus'
not UTF-8|LANG=ja_JP.eucJP||: unknown argument '--bogus'
QUELLMARK_ENGLISH|LANG=ja_JP.UTF-8 QUELLMARK_ENGLISH=1||: unknown argument '--bogus'
--english|LANG=ja_JP.UTF-8|--english|: unknown argument '--bogus'
TABLE
    ;;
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
  connected-at-start)
    # An owner plugs the adapter in first: the first scan, 2 s after start, finds it, and its
    # arrival went unheard. Plugged later, its arrival is what the program hears, and the scan
    # waits 8 s from then. Load only ever delays a timer, so the times are read from the
    # program's own trail, arrival to scan, and the one bound from outside is a lower one.
    ms() { # [hh:mm:ss.mmm] -> milliseconds of the day
      local t=${1#[}
      t=${t%]}
      IFS=:. read -r h m sec milli <<<"$t"
      echo $(((10#$h * 3600 + 10#$m * 60 + 10#$sec) * 1000 + 10#$milli))
    }
    for key in "" "plug-after=1000,"; do
      rm -f "$work/trail"
      start=$(date +%s%N)
      found=""
      while IFS= read -r line; do
        if [ "$line" = $'The Pelorix is connected.\r' ]; then
          found=$(( ($(date +%s%N) - start) / 1000000 ))
        fi
      done < <("$quellmark" --simulate="${key}$fast" --yes --result-dir "$work/results" \
                 --log-file "$work/trail" 2>/dev/null)
      [ -n "$found" ] || fail "[$key] never connected"
      [ "$found" -ge 1500 ] || fail "[$key] connected after $found ms, before the first scan"
      # A heard arrival puts the scan 8 s after it: never sooner, however loaded the machine.
      arrival=$(grep -m 1 "device arrival" "$work/trail" | cut -d' ' -f1)
      scan=$(grep -m 1 "adapter found" "$work/trail" | cut -d' ' -f1)
      [ -n "$arrival" ] && [ -n "$scan" ] || fail "[$key] trail: $(cat "$work/trail")"
      after=$(($(ms "$scan") - $(ms "$arrival")))
      if [ -z "$key" ]; then
        [ "$after" -lt 7990 ] || fail "an adapter there at the start was heard arriving"
      else
        [ "$after" -ge 7990 ] || fail "[$key] scanned $after ms after the arrival"
      fi
    done
    ;;
  scratch-result-folder)
    # A rehearsal's own folder under TMPDIR: gone when the run leaves no result, kept with one.
    mkdir "$work/tmp"
    TMPDIR=$work/tmp expect_rc 5 "$quellmark" --simulate=$fast
    [ -z "$(ls -A "$work/tmp")" ] || fail "a run without a result left $(ls "$work/tmp")"
    TMPDIR=$work/tmp expect_rc 0 "$quellmark" --simulate=$fast --yes
    kept=("$work"/tmp/quellmark-sim-*)
    [ "${#kept[@]}" -eq 1 ] && [ "$(cat "${kept[0]}/PelorixFW.txt")" = V309 ] || fail "result not kept"
    grep -q "${kept[0]}" "$work/err" || fail "stderr does not name the result's folder"
    TMPDIR=$work/missing expect_rc 1 "$quellmark" --simulate=$fast --yes
    grep -q "$work/missing (No such file or directory)" "$work/err" || fail "no reason: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "a run that cannot keep its result started anyway"
    ;;
  several-adapters)
    # The look lists every unit; --check says whether any needs an update; with more than one
    # attached nothing is updated until one is chosen.
    units="units=3,2:version=V309,3:boot=1,$fast"
    expect_rc 0 "$quellmark" --simulate=$units --list
    [ "$(log_lines | awk '{print $1 "/" $2 "/" $3 "/" $4}' | paste -sd' ')" = \
      "1-1/application/f402/V308 1-2/application/f402/V309 1-3/boot-loader/f402/-" ] ||
      fail "list: $(cat "$work/out")"
    grep -q "1-3 .*finish interrupted update" "$work/out" || fail "no verdict: $(cat "$work/out")"
    expect_rc 8 "$quellmark" --simulate=$units,3:serial=PX\"7 --check --json
    [ "$(sed -n 3p "$work/out")" = '{"schema":1,"type":"adapter","name":"1-3","port":"1-3","serial":"PX\"7","mode":"boot-loader","productId":"f402","version":null,"action":"finish"}' ] ||
      fail "json: $(cat "$work/out")"
    [ "$(grep -c '^{"schema":1,.*}$' "$work/out")" -eq 3 ] || fail "not one object a line: $(cat "$work/out")"
    grep -q '"name":"1-2",.*"version":"V309","action":"none"' "$work/out" || fail "json: $(cat "$work/out")"
    for row in "$units:8" "units=2,version=V309,$fast:0" "units=2,2:pid=f401,1:pid=f401,$fast:3"; do
      expect_rc "${row##*:}" "$quellmark" --simulate="${row%:*}" --check
    done
    expect_rc 3 "$quellmark" --simulate=units=2,pid=f401,$fast --list
    grep -q "other product" "$work/out" || fail "another product is not listed"
    expect_rc 9 "$quellmark" --simulate=$units --yes --result-dir "$work/results"
    [ "$(log_lines | wc -l)" -eq 3 ] || fail "refusal printed more than the list: $(cat "$work/out")"
    grep -q -- "--device" "$work/err" || fail "refusal does not say how to choose"
    [ ! -e "$work/results/PelorixFW.txt" ] || fail "a refusal updated something"
    # The unit chosen is the one asked: only unit 2 has the older firmware.
    expect_rc 0 "$quellmark" --simulate=units=2,1:version=V309,$fast --device 1-2 --yes \
      --result-dir "$work/results"
    grep -q "Device version: V308" "$work/out" || fail "--device 1-2 did not talk to unit 2"
    grep -q "The firmware update was successful" "$work/out" || fail "unit 2 not updated"
    expect_rc 0 "$quellmark" --simulate=units=2,1:version=V309,$fast --device 1-1 --yes
    ! grep -q "Updating" "$work/out" || fail "--device 1-1 updated an up-to-date unit"
    expect_rc 3 "$quellmark" --simulate=units=2,$fast --device 1-7 --yes
    grep -q "no adapter 1-7" "$work/err" || fail "an unknown --device is not named"
    ;;
  all-units)
    # --all: every unit that needs it, side by side, each line named; one unit's failure is
    # its own; a summary per unit; nothing without --yes.
    units="units=3,2:version=V309,3:boot=1,$fast"
    expect_rc 5 "$quellmark" --simulate=$units --all --result-dir "$work/results"
    ! grep -q "Updating" "$work/out" || fail "--all without --yes updated: $(cat "$work/out")"
    grep -q -- "--yes" "$work/err" || fail "no hint at --yes: $(cat "$work/err")"
    grep -q ": 1-1: not updated$" "$work/err" && grep -q ": 1-2: up to date$" "$work/err" ||
      fail "--all without --yes: summary: $(cat "$work/err")"
    start=$(date +%s)
    expect_rc 0 "$quellmark" --simulate=$units --all --yes --result-dir "$work/results"
    took=$(($(date +%s) - start))
    sed 1,3d "$work/out" | grep -v -q '^1-[13]:' && fail "a log line without its unit: $(cat "$work/out")"
    grep -q ' '$'\r''$' "$work/out" && fail "a line ends in a space: $(grep -n ' '$'\r''$' "$work/out" | head -3)"
    for unit in 1-1 1-3; do
      grep -q "^$unit: The firmware update was successful."$'
'"$" "$work/out" || fail "$unit not updated"
    done
    ! grep -q "^1-2: " "$work/out" || fail "the up-to-date unit was driven"
    [ "$(grep -c ": \(updated\|up to date\)$" "$work/err")" -eq 3 ] &&
      grep -q ": 1-2: up to date$" "$work/err" || fail "summary: $(cat "$work/err")"
    # Side by side: two updates of about 10 s each end well before 20 s.
    [ "$took" -lt 17 ] || fail "the units were updated one after another ($took s)"
    expect_rc 1 "$quellmark" --simulate=units=3,2:leave=image0:40,$fast --all --yes
    grep -q ": 1-2: update failed$" "$work/err" && grep -q ": 1-1: updated$" "$work/err" &&
      grep -q ": 1-3: updated$" "$work/err" || fail "one unit's failure: $(cat "$work/err")"
    # Without identities the units restart one at a time, and each still gets its update.
    expect_rc 0 "$quellmark" --simulate=units=2,identity=0,$fast --all --yes
    [ "$(grep -c "The firmware update was successful" "$work/out")" -eq 2 ] ||
      fail "identity-less: $(cat "$work/out")"
    # Stopped: every unit's update stops in good order, and each says where it was left.
    # The last run's log is cleared first: its two "Updating" lines would end the wait below at
    # once, and the signal would reach the child before it had even opened its output files.
    # Both units have sent their jump (the trail says so) and wait a minute for their boot
    # loaders when the signal comes.
    rm -f "$work/out" "$work/err" "$work/trail"
    "$quellmark" --simulate=units=2,latency=3,rejoin=60000 --all --yes --log-file "$work/trail" \
      >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 600); do
      [ "$(grep -c '\] 1-[12]: send request JUMP_ISP' "$work/trail" 2>/dev/null)" = 2 ] && break
      sleep 0.1
    done
    kill -TERM $pid
    set +e; wait $pid; rc=$?; set -e
    [ "$rc" -eq 143 ] || fail "stopped --all: exit $rc"
    [ "$(grep -c ": 1-[12]: interrupted$" "$work/err")" -eq 2 ] &&
      [ "$(grep -c "boot loader" "$work/err")" -eq 2 ] || fail "stopped --all: $(cat "$work/err")"
    # Without identities the units go one at a time: a unit not yet started when the signal
    # comes is never started.
    rm -f "$work/out" "$work/err" "$work/trail"
    "$quellmark" --simulate=units=2,identity=0,latency=3,rejoin=60000 --all --yes \
      --log-file "$work/trail" >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 600); do grep -q 'send request JUMP_ISP' "$work/trail" 2>/dev/null && break; sleep 0.1; done
    kill -TERM $pid
    set +e; wait $pid; rc=$?; set -e
    [ "$rc" -eq 143 ] || fail "stopped identity-less --all: exit $rc"
    [ "$(grep -c ": interrupted$" "$work/err")" -eq 2 ] || fail "stopped identity-less --all: $(cat "$work/err")"
    [ "$(grep -c "Updating" "$work/out")" -eq 1 ] || fail "a unit was started after the signal: $(cat "$work/out")"
    # JSON: objects only, a result per unit; a plain update in JSON as well.
    expect_rc 1 "$quellmark" --simulate=units=2,2:silent=erase,$fast --all --yes --json \
      --give-up-after 10
    grep -v -q '^{"schema":1,.*}$' "$work/out" && fail "not JSON: $(cat "$work/out")"
    grep -q '^{"schema":1,"type":"progress","name":"1-1","percent":100,"image":null}$' "$work/out" ||
      fail "no progress: $(cat "$work/out")"
    grep -q '"type":"result","name":"1-1","result":"updated","exitCode":0,"reason":null}$' "$work/out" &&
      grep -q '"type":"result","name":"1-2","result":"not-responding","exitCode":6,"reason":"no-answer"}$' "$work/out" ||
      fail "results: $(cat "$work/out")"
    expect_rc 0 "$quellmark" --simulate=$fast --json --yes
    [ "$(tail -n 1 "$work/out")" = '{"schema":1,"type":"result","name":"1-1","result":"updated","exitCode":0,"reason":null}' ] ||
      fail "single unit in JSON: $(cat "$work/out")"
    expect_rc 9 "$quellmark" --simulate=units=2,$fast --json --yes
    ;;
  usage-short)
    # A usage error is one line and where the help is; the help names each option once.
    for args in "--bogus" "--result-dir --yes" "--result-dir" "--give-up-after -5" "--simulate=plug-after=x" \
                "--log-file --yes" "--log-file=" "--all --device 1-1" "--list --check" "--device" \
                "--list --yes" "--check --all" "--simulate=units=0" "--simulate=units=2,3:boot=1"; do
      # shellcheck disable=SC2086
      expect_rc 2 "$quellmark" $args
      [ "$(wc -l <"$work/err")" -eq 2 ] || fail "[$args] stderr: $(cat "$work/err")"
      [ "$(tail -n 1 "$work/err")" = "Try '$quellmark --help'." ] || fail "[$args] no pointer to --help"
      [ ! -s "$work/out" ] || fail "[$args] stdout is for the log only"
    done
    expect_rc 0 "$quellmark" --help
    [ "$(grep -c -- '--simulate\[=' "$work/out")" -eq 2 ] || fail "--simulate not in the synopsis and its line once"
    [ "$(grep -c -- '^ *--simulate' "$work/out")" -eq 1 ] || fail "--simulate described twice"
    grep -q "plug-after=MS" "$work/out" || fail "plug-after not in --help"
    ;;
  version)
    want=$(sed -n 's/^project(Quellmark VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
    expect_rc 0 "$quellmark" --version
    printf 'quellmark %s\ncarried firmware: Code Ver:V309  2018/09/28\n' "$want" | cmp - "$work/out" ||
      fail "--version: $(cat -A "$work/out")"
    cp "$quellmark" "$work/quellmark"
    "$pack" strip "$work/quellmark" >/dev/null
    # A build that carries no usable firmware must not pass a factory script's check.
    expect_rc 4 "$work/quellmark" --version
    grep -q "^carried firmware: none usable (ISP error [0-9]*!)$" "$work/out" || fail "stripped: $(cat "$work/out")"
    expect_rc 4 "$work/quellmark" --simulate=$fast --check
    grep -q "carried firmware is unusable (ISP error [0-9]*!)" "$work/err" || fail "--check: $(cat "$work/err")"
    ;;
  terminal-bar)
    # On a terminal: the bar tells the image, bytes and time left, redraws only on a change,
    # and is cleared before each log line and at the end.
    script -qefc "$quellmark --simulate=latency=5,rejoin=10 --yes --result-dir $work/results" /dev/null \
      >"$work/tty" </dev/null || fail "exit code $?"
    tr '\r' '\n' <"$work/tty" >"$work/frames"
    # Which counts show depends on the terminal keeping up: a frame still queued when the next
    # is drawn is replaced by it.
    grep -q "microcontroller image [0-9,]*/34,006 bytes" "$work/frames" || fail "no image 0 bytes"
    grep -q "s left" "$work/frames" || fail "no time left"
    ! uniq -d "$work/frames" | grep -q '^\[' || fail "a frame drawn twice in a row"
    grep -qxF $'\033[KThe firmware update was successful.' "$work/frames" || fail "log line not on a cleared line"
    # After the last frame, a clear: "\r\033[K" is the bar's line wiped.
    last_frame=$(grep -n '^\[' "$work/frames" | tail -n 1 | cut -d: -f1)
    sed -n "$((last_frame + 1))p" "$work/frames" | grep -q $'^\033\\[K' || fail "bar not cleared at the end"
    ;;
  ctrl-d-at-prompt)
    # Ctrl-D answers the question "no" and ends the prompt's line: what follows starts on a new one.
    # Typed once the question is shown: what is typed before it is discarded.
    user() { until_shown "\[y/N\]"; printf '\004'; until_ended; }
    on_terminal user --simulate=$fast --result-dir "$work/results"
    [ "$rc" -eq 5 ] || fail "exit code $rc, wanted 5"
    tail -c 41 "$work/tty" | cmp -s - <(printf 'Update the Pelorix firmware now? [y/N] \r\n') ||
      fail "the prompt's line is left open: $(tail -c 60 "$work/tty" | cat -A)"
    ;;
  closed-pipe)
    # The reader of the log goes away in the middle of the update: at the erase, and just before
    # the success line. The update finishes all the same, and stderr says the log was cut.
    for lines in 8 9; do
      set +e
      "$quellmark" --simulate=$fast --yes --result-dir "$work/r$lines" 2>"$work/err" </dev/null |
        head -"$lines" >"$work/out"
      rc=${PIPESTATUS[0]}
      set -e
      [ "$rc" -eq 0 ] || fail "head -$lines: exit code $rc: $(cat "$work/err")"
      [ "$(cat "$work/r$lines/PelorixFW.txt")" = V309 ] || fail "head -$lines: no result file"
      [ "$(wc -l <"$work/out")" -eq "$lines" ] || fail "head -$lines: lines seen"
      [ "$(grep -c "can no longer be written" "$work/err")" -eq 1 ] ||
        fail "head -$lines: the lost log is not said once: $(cat "$work/err")"
    done
    ;;
  full-disk)
    "$quellmark" --simulate=$fast --yes --result-dir "$work/results" >/dev/full 2>"$work/err" </dev/null ||
      fail "exit code $?: $(cat "$work/err")"
    [ "$(cat "$work/results/PelorixFW.txt")" = V309 ] || fail "no result file"
    [ "$(grep -c "can no longer be written" "$work/err")" -eq 1 ] || fail "the lost log is not said"
    ;;
  signal-before-update)
    # Nothing has been asked of the adapter yet (the first scan is seconds after start): the program
    # ends at once with the shell's code for the signal and has nothing to tell.
    for sig in INT:130 TERM:143 HUP:129; do
      set -m  # a job of its own, or the shell would start it with SIGINT ignored
      "$quellmark" --simulate=$fast --yes --result-dir "$work/results" >"$work/out" 2>"$work/err" </dev/null &
      pid=$!
      set +m
      sleep 0.5
      kill -"${sig%:*}" "$pid"
      set +e
      wait "$pid"
      rc=$?
      set -e
      [ "$rc" -eq "${sig#*:}" ] || fail "SIG${sig%:*}: exit code $rc"
      ! grep -q "again" "$work/err" || fail "SIG${sig%:*}: advice where nothing was started"
      ! grep -q "is connected" "$work/out" || fail "SIG${sig%:*}: went on after the signal"
    done
    ;;
  signal-during-update)
    # The adapter answers every request slowly, so image 0 takes seconds; a signal in the
    # middle of it stops the update after the answer in flight: the log ends there, and stderr
    # says the adapter is half-written in its boot loader and what to do.
    for sig in INT:130 TERM:143 HUP:129; do
      # The wait below must see this run's trail, not the last one's.
      rm -f "$work/out" "$work/err" "$work/trail"
      set -m
      "$quellmark" --simulate=latency=15,rejoin=10 --yes --result-dir "$work/results" \
        --log-file "$work/trail" >"$work/out" 2>"$work/err" </dev/null &
      pid=$!
      set +m
      # Image 0's first slice has gone out (the trail says so): some 9 s of it are left.
      for _ in $(seq 600); do
        grep -q "send slice [0-9]*: [0-9]* bytes, [0-9]* of 34006$" "$work/trail" 2>/dev/null && break
        sleep 0.1
      done
      kill -"${sig%:*}" "$pid"
      set +e
      wait "$pid"
      rc=$?
      set -e
      [ "$rc" -eq "${sig#*:}" ] || fail "SIG${sig%:*}: exit code $rc: $(cat "$work/err")"
      grep -q "boot loader with its firmware erased or half-written" "$work/err" ||
        fail "SIG${sig%:*}: the adapter's state is not said: $(cat "$work/err")"
      grep -q "run .*quellmark again to finish the update" "$work/err" || fail "SIG${sig%:*}: no advice"
      ! grep -q "The firmware update" "$work/out" || fail "SIG${sig%:*}: logged an ending: $(log_lines | tail -2)"
    done
    # Started under nohup, the program was told to ignore hang-ups: one during the update
    # must not stop it half-written. The last run's log goes first: its "Updating" would send
    # the hang-up before this one has even started.
    rm -f "$work/out" "$work/err"
    nohup "$quellmark" --simulate=$fast --yes --result-dir "$work/nohup" >"$work/out" 2>"$work/err" </dev/null &
    pid=$!
    for _ in $(seq 150); do grep -q "Updating" "$work/out" && break; sleep 0.1; done
    kill -HUP "$pid"
    set +e
    wait "$pid"
    rc=$?
    set -e
    [ "$rc" -eq 0 ] || fail "SIGHUP under nohup: exit code $rc: $(cat "$work/err")"
    [ "$(cat "$work/nohup/PelorixFW.txt")" = V309 ] || fail "SIGHUP under nohup: no result file"
    ;;
  ctrl-c-on-terminal)
    # Ctrl-C typed in the middle of image 0: the bar is cleared, the advice shown, exit 130.
    user() { until_shown "microcontroller image"; printf '\003'; until_ended; }
    on_terminal user --simulate=latency=15,rejoin=10 --yes --result-dir "$work/results"
    [ "$rc" -eq 130 ] || fail "exit code $rc: $(cat -A "$work/tty" | tail -5)"
    grep -q "half-written" "$work/tty" || fail "no advice: $(tail -c 300 "$work/tty")"
    # The bar's line was cleared before the advice went on it.
    tr '\r' '\n' <"$work/tty" | grep -q "^$(printf '\033')\[Kquellmark\|^$(printf '\033')\[K.*stopped" ||
      fail "the bar was not cleared: $(tail -c 300 "$work/tty" | cat -A)"
    # A second Ctrl-C before the answer in flight has come (the adapter fell silent): at once.
    # The first only once the slice that is never answered has gone out, as the trail says: on
    # a loaded machine the bar showed the image while earlier slices were still answered, and
    # the run ended in good order before the second came.
    user() {
      until_in "$work/trail" "send slice 5:"
      printf '\003'
      sleep 0.3
      printf '\003'
      until_ended
    }
    rm -f "$work/trail"
    on_terminal user --simulate=latency=15,rejoin=10,silent=image0:5 --yes --result-dir "$work/results" \
      --log-file "$work/trail"
    [ "$rc" -eq 130 ] || fail "second Ctrl-C: exit code $rc"
    grep -q "stopped at once" "$work/tty" || fail "second Ctrl-C: no advice: $(tail -c 300 "$work/tty")"
    ;;
  stopped-terminal)
    # Output stopped with Ctrl-S in the middle of image 0 for longer than the give-up bound:
    # not the adapter's silence, and the update goes on when resumed with Ctrl-Q.
    user() { until_shown "microcontroller image"; printf '\023'; sleep 13; printf '\021'; until_ended; }
    on_terminal user --simulate=latency=15,rejoin=10 --yes --give-up-after 10 --result-dir "$work/s"
    [ "$rc" -eq 0 ] || fail "Ctrl-S: exit code $rc: $(tail -c 300 "$work/tty")"
    [ "$(cat "$work/s/PelorixFW.txt")" = V309 ] || fail "Ctrl-S: no result file"
    ;;
  slow-answer)
    # The user takes longer than the give-up bound to answer the question: not the adapter's
    # silence.
    user() { until_shown "\[y/N\]"; sleep 12; printf 'y\r'; until_ended; }
    on_terminal user --simulate=$fast --give-up-after 10 --result-dir "$work/results"
    [ "$rc" -eq 0 ] || fail "exit code $rc: $(tail -c 300 "$work/tty")"
    [ "$(cat "$work/results/PelorixFW.txt")" = V309 ] || fail "no result file"
    # Ctrl-C at the question ends the program at once, below the question's line.
    user() { until_shown "\[y/N\]"; printf '\003'; until_ended; }
    on_terminal user --simulate=$fast --result-dir "$work/results2"
    [ "$rc" -eq 130 ] || fail "Ctrl-C at the question: exit code $rc"
    [ ! -e "$work/results2/PelorixFW.txt" ] || fail "Ctrl-C at the question: updated"
    ;;
  log-file)
    # The support trail of a whole update under plan '2', whose log leaves a line open ("File
    # 2/2 End, ...") while the trace goes on: stdout is the same as without the trail, the
    # trail holds that log byte for byte once its header and trace lines are taken out, and
    # the adapter's ids, the states entered and every byte of each image are in it.
    cp "$quellmark" "$work/quellmark"
    "$pack" build --plan 2 --output "$work/plan2.bundle" "$standin"/image{0,1,2,3,4}.bin >/dev/null
    "$pack" replace "$work/quellmark" "$work/plan2.bundle" >/dev/null
    expect_rc 0 "$work/quellmark" --simulate=$fast --yes --result-dir "$work/r1"
    mv "$work/out" "$work/plain"
    expect_rc 0 "$work/quellmark" --simulate=$fast --yes --result-dir "$work/r2" --log-file "$work/trail"
    cmp "$work/plain" "$work/out" || fail "stdout changed with --log-file"
    trail=$work/trail
    [ "$(grep -c '^==== quellmark [0-9.]*, [0-9-]* [0-9:]* UTC, pid [0-9]*: .* --log-file '"$trail"'$' "$trail")" -eq 1 ] ||
      fail "no header line: $(head -1 "$trail")"
    perl -0777 -pe 's/^==== quellmark [^\n]*\n//mg; s/(?:(?<=[^\r\n])\n)?\[\d\d:\d\d:\d\d\.\d{3}\] [^\n]*\n//g' \
      "$trail" | cmp - "$work/out" || fail "the log in the trail is not stdout's"
    stamp='^\[[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9][0-9][0-9]\] '
    grep -q "${stamp}adapter found: sim:pelorix#1, vendor id 0x10c4, product id 0xf402, version 0x0100" "$trail" ||
      fail "no adapter ids"
    grep -q "${stamp}adapter found: sim:pelorix#2, " "$trail" || fail "the adapter back in its boot loader not found"
    grep -q "${stamp}device arrival: sim:pelorix#2" "$trail" || fail "no arrival"
    grep -q "${stamp}device removal: sim:pelorix#1" "$trail" || fail "no removal"
    # Every state the update went through, in order (the machine's numbers).
    sed -n "s/${stamp}state \([0-9]*\) -> \([0-9]*\)$/\1>\2/p" "$trail" | tr '\n' ' ' >"$work/states"
    [ "$(cat "$work/states")" = "0>1 1>2 2>3 3>4 4>5 5>6 6>7 7>8 8>9 9>10 10>12 12>13 13>11 11>17 " ] ||
      fail "states: $(cat "$work/states")"
    grep -q "${stamp}send request CHIP2_START (class 4, 0 payload bytes)$" "$trail" || fail "no CHIP2_START"
    # Per image, the slices' bytes add up to its length and end at its total.
    for total in 8192 262144 34006; do
      sum=$(sed -n "s/${stamp}send slice [0-9]*: \([0-9]*\) bytes, [0-9]* of ${total}$/\1/p" "$trail" |
        paste -sd+ | bc)
      [ "$sum" = "$total" ] || fail "image of $total bytes: slices add up to $sum"
      grep -q "${stamp}send slice [0-9]*: [0-9]* bytes, $total of $total$" "$trail" || fail "$total: no last slice"
    done
    # A second run appends; the first run's trail stays as it was.
    cp "$trail" "$work/first"
    expect_rc 0 "$work/quellmark" --simulate=$fast --yes --result-dir "$work/r3" --log-file="$trail"
    cmp -n "$(stat -c %s "$work/first")" "$work/first" "$trail" || fail "the earlier run's trail changed"
    [ "$(grep -c '^==== quellmark ' "$trail")" -eq 2 ] || fail "not two runs in the trail"
    ;;
  log-file-failures)
    # A write that fails: the trail names it with the system's code beside the log's own line.
    expect_rc 6 "$quellmark" --simulate=$fast,write-fail=image0:3 --yes --give-up-after 10 \
      --result-dir "$work/results" --log-file "$work/trail"
    grep -q '^\[[0-9:.]*\] report not sent: system error code [0-9]* (0x[0-9a-f]*)$' "$work/trail" ||
      fail "the failed write is not in the trail"
    grep -q "^Send Error,Error Code is:0x" "$work/trail" || fail "the log's line is not in the trail"
    # A read that fails, tried again.
    expect_rc 0 "$quellmark" --simulate=$fast,read-fail=erase --yes --result-dir "$work/r2" \
      --log-file "$work/trail2"
    grep -q '^\[[0-9:.]*\] read on sim:pelorix#2 failed (1 in a row); trying again$' "$work/trail2" ||
      fail "the failed read is not in the trail"
    # A trail that cannot be opened: one line naming it and the system's reason, exit 2, and
    # nothing on stdout (no adapter was looked for).
    mkdir "$work/folder"
    for row in "$work/folder:Is a directory" "$work/missing/trail:No such file or directory"; do
      file=${row%:*} reason=${row##*:}
      expect_rc 2 "$quellmark" --simulate=$fast --yes --result-dir "$work/r3" --log-file "$file"
      [ "$(cat "$work/err")" = "$quellmark: cannot open the log file $file: $reason" ] ||
        fail "[$file] stderr: $(cat "$work/err")"
      [ ! -s "$work/out" ] || fail "[$file] the run went on"
    done
    [ ! -e "$work/missing" ] || fail "a folder was made for the trail"
    # One that opens but takes not even the header is said to be unwritable, not unopenable.
    expect_rc 2 "$quellmark" --simulate=$fast --yes --result-dir "$work/r3" --log-file /dev/full
    [ "$(cat "$work/err")" = "$quellmark: cannot write to the log file /dev/full: No space left on device" ] ||
      fail "[/dev/full] stderr: $(cat "$work/err")"
    # A trail that fills up mid-run (a file size limit; SIGXFSZ ignored, so writes fail with
    # EFBIG): said once on stderr, and the update and its log go on.
    set +e
    (
      trap '' XFSZ
      ulimit -f 2
      "$quellmark" --simulate=$fast --yes --result-dir "$work/r4" --log-file "$work/small" \
        2>&1 >&3 </dev/null | cat >"$work/err"
      exit "${PIPESTATUS[0]}"
    ) 3>&1 | cat >"$work/out"
    rc=${PIPESTATUS[0]}
    set -e
    [ "$rc" -eq 0 ] || fail "a full trail: exit code $rc: $(cat "$work/err")"
    [ "$(grep -c "the log file $work/small can no longer be written (File too large)" "$work/err")" -eq 1 ] ||
      fail "a full trail is not said once: $(cat "$work/err")"
    [ "$(cat "$work/r4/PelorixFW.txt")" = V309 ] || fail "a full trail: no result file"
    tail -c 20 "$work/out" | grep -q "take effect" || fail "a full trail: the log was cut"
    ;;
  stalled-trail)
    # A support trail nobody reads (a FIFO) or a standard descriptor closed at start never
    # holds the adapters nor takes the program's own output.
    mkfifo "$work/fifo"
    expect_rc 0 timeout 100 "$quellmark" --simulate=units=3,latency=0,rejoin=200 --all --yes \
      --result-dir "$work/r1" --log-file "$work/fifo"
    [ "$(grep -c ": 1-[123]: updated$" "$work/err")" -eq 3 ] || fail "FIFO trail: $(cat "$work/err")"
    grep -q "the log file $work/fifo .*lost" "$work/err" || fail "FIFO trail: the loss is not said"
    # A signal mid-update is still honoured in good order.
    rm -f "$work/out" "$work/err"
    set -m
    "$quellmark" --simulate=units=2,latency=3,rejoin=10 --all --yes --result-dir "$work/r2" \
      --log-file "$work/fifo" >"$work/out" 2>"$work/err" </dev/null &
    pid=$!
    set +m
    for _ in $(seq 300); do [ "$(grep -c Updating "$work/out" 2>/dev/null)" = 2 ] && break; sleep 0.1; done
    kill -TERM $pid
    set +e; timeout 60 tail --pid=$pid -f /dev/null; wait $pid; rc=$?; set -e
    [ "$rc" -eq 143 ] || fail "FIFO trail, SIGTERM: exit $rc: $(cat "$work/err")"
    [ "$(grep -c ": 1-[12]: interrupted$" "$work/err")" -eq 2 ] || fail "FIFO trail, SIGTERM: $(cat "$work/err")"
    # Closed descriptors: what belongs on stdout or stderr never lands in the trail.
    for row in "1:schema" "2:updated$"; do
      fd=${row%%:*} word=${row#*:}
      rm -f "$work/trail"
      set +e
      if [ "$fd" = 1 ]; then
        "$quellmark" --simulate=$fast --yes --json --result-dir "$work/r3" --log-file "$work/trail" >&- 2>/dev/null
      else
        "$quellmark" --simulate=$fast --yes --result-dir "$work/r3" --log-file "$work/trail" >/dev/null 2>&-
      fi
      rc=$?
      set -e
      [ "$rc" -eq 0 ] || fail "descriptor $fd closed: exit $rc"
      ! grep -q -- "$word" "$work/trail" || fail "descriptor $fd closed: its output is in the trail"
      grep -q "the run ended with exit code 0" "$work/trail" || fail "descriptor $fd closed: no ending in the trail"
    done
    ;;
  endings)
    # Endings that must not claim too much or say nothing.
    # A unit whose state is unknown is never "nothing to do"; one that needs the update wins.
    for row in "latency=0,silent=status:6" "units=2,version=V309,2:silent=status,$fast:6" \
               "units=2,2:silent=status,$fast:8" "version=V309,$fast:0"; do
      expect_rc "${row##*:}" "$quellmark" --simulate="${row%:*}" --check
    done
    # A unit plugged in just after the start is found by --all as by a plain run.
    expect_rc 0 "$quellmark" --simulate=plug-after=100,$fast --all --yes --result-dir "$work/r1"
    grep -q ": 1-1: updated$" "$work/err" || fail "plug-after: $(cat "$work/err")"
    # One plugged in long after the look (at 2 s) is named, with a result of its own. Unit 1
    # never answers its erase, so the run lasts past the plug: 10 s to the boot loader's scan,
    # then the 10 s give-up bound.
    expect_rc 1 "$quellmark" --simulate=units=2,2:plug-after=6000,1:silent=erase,$fast --all --yes \
      --give-up-after 10 --result-dir "$work/r2"
    grep -q ": 1-2: plugged in after the look; not updated" "$work/err" ||
      fail "late unit: $(cat "$work/err")"
    # A result folder that cannot take the result: nothing is sent.
    touch "$work/afile"
    for dir in "$work/afile/" "$work/afile/sub/"; do
      expect_rc 1 "$quellmark" --simulate=$fast --yes --result-dir "$dir"
      ! grep -q "Updating" "$work/out" || fail "[$dir] flashed with an unusable result folder"
      grep -q "result file: .*nothing was sent" "$work/err" || fail "[$dir] stderr: $(cat "$work/err")"
      expect_rc 1 "$quellmark" --simulate=units=2,$fast --all --yes --json --result-dir "$dir"
      [ ! -s "$work/out" ] || fail "[$dir] --all looked or flashed: $(cat "$work/out")"
    done
    # Other products: a line of their own in --all, and named by --device.
    expect_rc 0 "$quellmark" --simulate=units=2,2:pid=f401,$fast --all --yes --json --result-dir "$work/r3"
    grep -q ": 1-2: another product; left alone$" "$work/err" || fail "other product: $(cat "$work/err")"
    grep -q '"name":"1-2","result":"other-product","exitCode":0,"reason":"another-product"}$' "$work/out" || fail "other product: $(cat "$work/out")"
    expect_rc 9 "$quellmark" --simulate=units=3,3:pid=f401,$fast --yes
    grep -q "2 adapters are attached (beside 1 other device" "$work/err" || fail "count: $(cat "$work/err")"
    expect_rc 9 "$quellmark" --simulate=units=3,3:pid=f401,$fast --yes --json
    cp "$work/err" "$work/err-json"
    expect_rc 9 "$quellmark" --simulate=units=3,3:pid=f401,$fast --yes
    [ "$(tail -n 1 "$work/err")" = "$(tail -n 1 "$work/err-json")" ] || fail "exit-9 words differ with --json"
    # Another product beside one Pelorix leaves one adapter to update, not a choice to make.
    expect_rc 0 "$quellmark" --simulate=units=2,2:pid=f401,$fast --yes --result-dir "$work/r4"
    grep -q "The firmware update was successful" "$work/out" || fail "one Pelorix beside another product"
    expect_rc 3 "$quellmark" --simulate=units=2,2:pid=f401,$fast --device 1-2 --yes
    grep -q "1-2 is another product" "$work/err" || fail "--device other product: $(cat "$work/err")"
    # --list with nothing to list says so; a look makes no result folder.
    expect_rc 3 "$quellmark" --simulate=pid=f401,$fast --list
    grep -q "no Pelorix is attached" "$work/err" || fail "--list, none: $(cat "$work/err")"
    for what in --list --check; do
      TMPDIR=$work/none expect_rc 0 "$quellmark" --simulate=version=V309,$fast $what
      ! grep -q "result file" "$work/err" || fail "$what announced a result folder"
    done
    # Output nobody received is not a success.
    for args in --help --version "--simulate=$fast --list"; do
      set +e
      # shellcheck disable=SC2086
      "$quellmark" $args >/dev/full 2>"$work/err"
      rc=$?
      set -e
      [ "$rc" -eq 1 ] || fail "[$args] into a full disk: exit $rc"
    done
    ;;
  json-progress)
    # Plan '2' sends three images: each progress object names its image, and the percent is of
    # the whole update, never going back.
    cp "$quellmark" "$work/quellmark"
    "$pack" build --plan 2 --output "$work/plan2.bundle" "$standin"/image{0,1,2,3,4}.bin >/dev/null
    "$pack" replace "$work/quellmark" "$work/plan2.bundle" >/dev/null
    start=$(date +%s)
    expect_rc 0 "$work/quellmark" --simulate=latency=1,rejoin=10 --yes --json --result-dir "$work/r"
    took=$(($(date +%s) - start + 1))
    # At most four a second, beside one at each image's start and end and the last.
    [ "$(grep -c '"type":"progress"' "$work/out")" -le $((4 * took + 8)) ] ||
      fail "progress not rate-limited: $(grep -c '"type":"progress"' "$work/out") objects in $took s"
    sed -n 's/^{"schema":1,"type":"progress","name":"1-1","percent":\([0-9]*\),"image":\([0-9a-z]*\)}$/\1 \2/p' \
      "$work/out" >"$work/progress"
    [ "$(cut -d' ' -f2 "$work/progress" | grep -v null | uniq | paste -sd' ')" = "1 2 0" ] ||
      fail "images: $(cat "$work/progress")"
    sort -n -c -s -k1,1 "$work/progress" || fail "the percent went back: $(paste -sd' ' "$work/progress")"
    [ "$(tail -n 1 "$work/progress")" = "100 null" ] || fail "does not end at 100: $(tail -n 1 "$work/progress")"
    # Between the images the percent has moved on: chip 2's two files are most of the bytes.
    [ "$(grep -c -v '^0 ' "$work/progress")" -ge 3 ] || fail "the percent stood still: $(paste -sd' ' "$work/progress")"
    ;;
  second-signal-json)
    # A second signal during --all --json: the result of a unit that had ended is still printed,
    # and the unit left half-written is named. Unit 2 never answers its erase, so it is still
    # under way whenever the signals come; unit 1's ending is in the trail first.
    rm -f "$work/out" "$work/err"
    set -m
    "$quellmark" --simulate=units=2,2:silent=erase,$fast --all --yes --json --give-up-after 300 \
      --result-dir "$work/r" --log-file "$work/trail" >"$work/out" 2>"$work/err" </dev/null &
    pid=$!
    set +m
    for _ in $(seq 600); do grep -q "unit 1-1 ended: updated" "$work/trail" 2>/dev/null && break; sleep 0.1; done
    kill -TERM $pid
    sleep 0.5
    kill -TERM $pid
    set +e; wait $pid; rc=$?; set -e
    [ "$rc" -eq 143 ] || fail "exit $rc: $(cat "$work/err")"
    grep -q '"type":"result","name":"1-1","result":"updated","exitCode":0,"reason":null}$' "$work/out" ||
      fail "no result for the updated unit: $(tail -3 "$work/out")"
    grep -q "stopped at once; 1-2 is left" "$work/err" || fail "the unit at risk is not named: $(cat "$work/err")"
    grep -q "run $quellmark --all again" "$work/err" || fail "no --all in the advice: $(cat "$work/err")"
    # Neither unit has ended when the signals come: both are named.
    rm -f "$work/out" "$work/err" "$work/trail"
    set -m
    "$quellmark" --simulate=units=2,silent=erase,$fast --all --yes --json --give-up-after 300 \
      --result-dir "$work/r" --log-file "$work/trail" >"$work/out" 2>"$work/err" </dev/null &
    pid=$!
    set +m
    for _ in $(seq 600); do
      [ "$(grep -c '\] 1-[12]: send request ERASE' "$work/trail" 2>/dev/null)" = 2 ] && break
      sleep 0.1
    done
    kill -TERM $pid
    sleep 0.5
    kill -TERM $pid
    set +e; wait $pid; rc=$?; set -e
    [ "$rc" -eq 143 ] || fail "none ended: exit $rc: $(cat "$work/err")"
    grep -q "stopped at once; 1-1, 1-2 are left" "$work/err" || fail "none ended: $(cat "$work/err")"
    ;;
  type-ahead)
    # "y" and Enter typed before the question exists do not answer it.
    user() { printf 'y\r'; until_shown "\[y/N\]"; printf 'n\r'; until_ended; }
    on_terminal user --simulate=$fast --result-dir "$work/results"
    [ "$rc" -eq 5 ] || fail "exit code $rc: $(tail -c 300 "$work/tty")"
    [ ! -e "$work/results/PelorixFW.txt" ] || fail "the typed-ahead answer updated the adapter"
    ;;
  record-replay)
    # A run recorded with --record, and by the flight recorder beside its result file: the same
    # events, byte for byte (each counts its milliseconds from its own start). Played back, the program ends as it did and logs the same; a
    # recording changed in one request, or cut short, is not played through.
    expect_rc 0 "$quellmark" --simulate=$fast --yes --result-dir "$work/results" \
      --record "$work/asked.txt"
    cp "$work/out" "$work/recorded-log"
    flight="$work/results/last-update-1-1.txt"
    cmp <(cut -d' ' -f2- "$work/asked.txt") <(cut -d' ' -f2- "$flight") ||
      fail "the flight recording differs from --record's"
    grep -q "^bundle-sha256 [0-9a-f]\{64\}$" "$flight" || fail "no bundle SHA-256 in the header"
    expect_rc 0 "$quellmark" --simulate=replay="$flight",latency=0 --yes
    cmp "$work/recorded-log" "$work/out" || fail "the replay's log differs"
    # The version request is the second request of the run: its last byte changed.
    awk '/ out 0203feff08/ && !done { sub(/.$/, "1"); done = 1 } { print }' "$flight" >"$work/planted.txt"
    cmp -s "$flight" "$work/planted.txt" && fail "nothing was planted"
    expect_rc 10 "$quellmark" --simulate=replay="$work/planted.txt",latency=0 --yes
    grep -q "replay: request 2 differs from the recording at byte 63: expected 0203feff08.*1, sent 0203feff08" \
      "$work/err" || fail "the divergence is not named: $(cat "$work/err")"
    grep -q "successful" "$work/out" && fail "a diverged replay claims success"
    head -n 40 "$flight" >"$work/cut.txt"
    expect_rc 2 "$quellmark" --simulate=replay="$work/cut.txt",latency=0 --yes
    grep -q "line 40: cut short" "$work/err" || fail "a cut recording: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "a refused recording ran"
    ;;
  flight-recorder-full-disk)
    # The recording cannot be written (its file is /dev/full): the update goes on and succeeds,
    # the trail says once that the recording is lost, and the last update's recording stays.
    mkdir -p "$work/results"
    echo kept >"$work/results/last-update-1-1.txt"
    ln -s /dev/full "$work/results/last-update-1.partial"
    expect_rc 0 "$quellmark" --simulate=$fast --yes --result-dir "$work/results" \
      --log-file "$work/trail.log"
    [ "$(cat "$work/results/PelorixFW.txt")" = V309 ] || fail "no result file"
    [ "$(grep -c "recording .* is lost: No space left on device" "$work/trail.log")" -eq 1 ] ||
      fail "the lost recording is not said once: $(grep -i record "$work/trail.log")"
    [ "$(cat "$work/results/last-update-1-1.txt")" = kept ] || fail "the last recording was replaced"
    ;;
  history)
    # Every update appends its record beside the result file: one unit updated, one failing at
    # its erase, and --all with one updated, one up to date (no update ran) and one failing.
    res=$work/results
    expect_rc 0 "$quellmark" --simulate=$fast --yes --result-dir "$res"
    expect_rc 1 "$quellmark" --simulate=erase-error=1,$fast --yes --result-dir "$res"
    expect_rc 1 "$quellmark" --simulate=units=3,2:version=V309,3:erase-error=1,$fast --all --yes \
      --result-dir "$res"
    sha=$(grep -ao 'quellmark-integrity sha256 [0-9a-f]\{64\}' "$quellmark" | tail -n 1 | cut -d' ' -f3)
    [ ${#sha} -eq 64 ] || fail "no integrity record in the program"
    expect_rc 0 "$quellmark" --history --json --result-dir "$res"
    # The two units of --all end in an order of their own making: compared sorted.
    python3 - "$work/out" "$sha" <<'PY' || fail "history records: $(cat "$work/out")"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1])]
seen = [(r["unit"], r["serial"], r["versionBefore"], r["versionAfter"], r["ending"], r["reason"])
        for r in records]
want = [("", "", "V308", "V309", "updated", None),
        ("", "", "V308", None, "failed", "mcu-erase-error")]
assert seen[:2] == want, seen
assert sorted(seen[2:]) == [("1-1", "", "V308", "V309", "updated", None),
                            ("1-3", "", "V308", None, "failed", "mcu-erase-error")], seen
for r in records:
    assert r["schema"] == 1 and r["program"] == "quellmark", r
    assert r["bundleSha256"] == sys.argv[2], r
    assert len(r["time"]) == 20 and r["time"].endswith("Z"), r
PY
    expect_rc 0 "$quellmark" --history --result-dir "$res"
    [ "$(wc -l <"$work/out")" -eq 4 ] || fail "--history lines: $(cat "$work/out")"
    grep -q "V308 -> ?  failed (mcu-erase-error)" "$work/out" || fail "--history: $(cat "$work/out")"
    # A damaged history is read up to the damage and left as it is.
    history=$res/PelorixHistory.jsonl
    { printf '{"schema":1,"time"\n'; head -n 1 "$history"; } >>"$history"
    cp "$history" "$work/before"
    expect_rc 1 "$quellmark" --history --json --result-dir "$res"
    [ "$(wc -l <"$work/out")" -eq 4 ] || fail "records before the damage: $(cat "$work/out")"
    grep -q "damaged at line 5: .*; 1 line after it not read; the file is left as it is" "$work/err" ||
      fail "damage: $(cat "$work/err")"
    expect_rc 0 "$quellmark" --simulate=$fast --yes --result-dir "$res"
    cmp -s "$work/before" <(head -n 6 "$history") || fail "the history before the damage was changed"
    # A history that cannot be written costs the update nothing: one line in the trail.
    mkdir -p "$work/r2/PelorixHistory.jsonl"
    expect_rc 0 "$quellmark" --simulate=$fast --yes --result-dir "$work/r2" --log-file "$work/trail"
    [ "$(cat "$work/r2/PelorixFW.txt")" = V309 ] || fail "no result beside an unwritable history"
    [ "$(grep -c "update history not written" "$work/trail")" -eq 1 ] || fail "trail: $(cat "$work/trail")"
    # No history yet; a usage error.
    expect_rc 0 "$quellmark" --history --result-dir "$work/empty"
    grep -q "no update recorded yet" "$work/err" || fail "no history: $(cat "$work/err")"
    expect_rc 2 "$quellmark" --history --all
    ;;
  *) fail "unknown case" ;;
esac
echo "ok ($case_name)"
