#!/usr/bin/env bash
# The Windows console program under Wine as a script would use it: exit codes and stdout
# carrying exactly the message log, the same bytes the Linux program prints for the same run.
#   console_test.sh CASE quellmark-cli.exe PLAN1_LOG [DIALOG_DRIVER.exe]
# PLAN1_LOG is the Linux program's stdout for a whole simulated update (tests/cli, where the
# Linux program is held to it too). The driver sends the console program window messages.
set -euo pipefail
case_name=$1 program=$2 plan1_log=$3 driver=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fast="latency=0,rejoin=10"

fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }
expect_rc() {
  local want=$1; shift
  set +e
  wine "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  set -e
  [ "$rc" -eq "$want" ] || { cat "$work/err" >&2; fail "exit code $rc, wanted $want: $*"; }
}
results=$(winepath -w "$work/results")

case "$case_name" in
  help)
    expect_rc 0 --help
    head -1 "$work/out" | grep -q "^usage: quellmark-cli \[--simulate" || fail "$(head -2 "$work/out")"
    grep -q 'C:\\Users\\Public\\Corvane\\' "$work/out" || fail "the help names no result folder"
    expect_rc 2 --result-dir
    [ "$(wc -l <"$work/err")" -eq 2 ] && grep -q "Try 'quellmark-cli --help'" "$work/err" ||
      fail "usage error: $(cat "$work/err")"
    ;;
  simulated-update)
    expect_rc 0 --simulate=$fast --yes --result-dir "$results"
    cmp "$plan1_log" "$work/out" ||
      fail "stdout differs from the Linux program's: $(diff <(cat -A "$plan1_log") <(cat -A "$work/out") | head -5)"
    [ "$(cat "$work/results/PelorixFW.txt")" = V309 ] || fail "result file"
    ;;
  log-file)
    # The support trail beside an unchanged stdout: the log and what the program did.
    expect_rc 0 --simulate=$fast --yes --result-dir "$results" --log-file "$(winepath -w "$work/trail.log")"
    cmp "$plan1_log" "$work/out" || fail "stdout changed with --log-file"
    grep -q "adapter found: sim:pelorix#1, vendor id 0x10c4, product id 0xf402" "$work/trail.log" ||
      fail "no adapter in the trail"
    grep -q "state 11 -> 17" "$work/trail.log" || fail "no states in the trail"
    grep -qF "The firmware update was successful." "$work/trail.log" || fail "no log in the trail"
    # The system kept awake from Update until the update's end.
    tr -d '\r' <"$work/trail.log" | grep -A1 "sleep held off until the update ends" | tail -1 |
      grep -qx "Updating..." || fail "sleep not held off from Update: $(grep "sleep" "$work/trail.log")"
    tr -d '\r' <"$work/trail.log" | grep -B3 "sleep no longer held off" |
      grep -q "firmware changes to take effect" || fail "sleep not let go at the update's end"
    # A folder outside the code page, as a user's own name often is.
    mkdir "$work/José"
    # Wine reads the command line in the locale's encoding.
    LC_ALL=C.UTF-8 expect_rc 0 --simulate=$fast --yes --result-dir "$results" \
      --log-file "$(LC_ALL=C.UTF-8 winepath -w "$work/José/trail.log")"
    grep -q "state 11 -> 17" "$work/José/trail.log" || fail "the trail missed its folder: $(ls "$work")"
    ;;
  several-adapters)
    # The look, the check and the refusal read as on Linux; --device takes the unit asked for.
    units="units=3,2:version=V309,3:boot=1,$fast"
    expect_rc 0 --simulate=$units --list
    [ "$(tr -d '\r' <"$work/out" | awk '{print $1 "/" $2 "/" $4}' | paste -sd' ')" = \
      "1-1/application/V308 1-2/application/V309 1-3/boot-loader/-" ] || fail "list: $(cat "$work/out")"
    expect_rc 8 --simulate=$units --check --json
    [ "$(grep -c '^{"schema":1,' "$work/out")" -eq 3 ] || fail "json: $(cat "$work/out")"
    expect_rc 9 --simulate=$units --yes --result-dir "$results"
    [ ! -e "$work/results/PelorixFW.txt" ] || fail "a refusal updated something"
    expect_rc 0 --simulate=units=2,1:version=V309,$fast --device 1-2 --yes --result-dir "$results"
    grep -q "Device version: V308" "$work/out" || fail "--device 1-2 did not talk to unit 2"
    [ "$(cat "$work/results/PelorixFW.txt")" = V309 ] || fail "unit 2 not updated"
    # --all: both units that need it, side by side, each line named; JSON results.
    expect_rc 0 --simulate=$units --all --yes --json
    grep -q '"type":"result","name":"1-1","result":"updated","exitCode":0,"reason":null}' "$work/out" &&
      grep -q '"type":"result","name":"1-2","result":"up-to-date","exitCode":0,"reason":null}' "$work/out" &&
      grep -q '"type":"result","name":"1-3","result":"updated","exitCode":0,"reason":null}' "$work/out" ||
      fail "--all: $(cat "$work/out")"
    grep -q "quellmark-cli: 1-3: updated" "$work/err" || fail "--all summary: $(cat "$work/err")"
    ;;
  failed-update)
    expect_rc 1 --simulate=$fast,erase-error=1 --yes --result-dir "$results"
    tail -c 26 "$work/out" | grep -q "ISP Chip 3 ERASE ERROR!" || fail "no erase error line"
    [ ! -e "$work/results/PelorixFW.txt" ] || fail "a failed update left a result"
    ;;
  scratch-result-folder)
    # Without --result-dir a rehearsal gets a folder of its own under the user's TEMP.
    expect_rc 0 --simulate=$fast --yes
    folder=$(sed -n 's/^quellmark-cli: simulated adapter; result file in \(.*\)$/\1/p' "$work/err")
    [ -n "$folder" ] || fail "stderr does not name the result's folder: $(cat "$work/err")"
    unix=$(winepath -u "$folder")
    [ "$(cat "$unix/PelorixFW.txt")" = V309 ] || fail "no result in $folder"
    rm -rf "$unix"
    ;;
  ctrl-c-during-update)
    # Wine hands a SIGINT to the console's control handler as Ctrl-C: the update stops between
    # two requests, and the user is told where the adapter was left and what to do.
    wine "$program" --simulate=rejoin=10 --yes --result-dir "$results" >"$work/out" 2>"$work/err" </dev/null &
    pid=$!
    for _ in $(seq 150); do grep -q "Updating" "$work/out" && break; sleep 0.2; done
    grep -q "Updating" "$work/out" || fail "no update under way"
    sleep 1
    kill -INT "$pid"
    rc=0
    wait "$pid" || rc=$?
    [ "$rc" -eq 130 ] || fail "exit code $rc, wanted 130: $(cat "$work/err")"
    grep -q "run quellmark-cli again to finish the update" "$work/err" || fail "no advice: $(cat "$work/err")"
    [ ! -e "$work/results/PelorixFW.txt" ] || fail "a stopped update left a result"
    ;;
  session-end)
    # A logoff or shutdown asks the program's hidden window: yes while no update runs, not now
    # while one does. A session that ends all the same stops the program as SIGTERM would.
    # The adapter falls silent where each run is to stay: at its first question (nothing begun),
    # and in the middle of image 0.
    for row in "silent=version|allowed|" "silent=image0:5|blocked|Updating"; do
      IFS='|' read -r key answer shown <<<"$row"
      rm -f "$work/out" "$work/err"
      wine "$program" --simulate=latency=15,rejoin=10,$key --yes --give-up-after 600 --result-dir "$results" \
        >"$work/out" 2>"$work/err" </dev/null &
      pid=$!
      if [ -n "$shown" ]; then
        for _ in $(seq 300); do grep -q "$shown" "$work/out" && break; sleep 0.2; done
        grep -q "$shown" "$work/out" || fail "[$key] no update under way: $(cat "$work/err")"
      fi
      said=$(wine "$driver" console-end-session 60) || fail "[$key] driver: $said"
      said=${said%$'\r'}
      [ "$said" = "end-session $answer" ] || fail "[$key] asked to end the session: $said"
      wine "$driver" console-session-ends || fail "[$key] driver"
      rc=0
      wait "$pid" || rc=$?
      [ "$rc" -eq 143 ] || fail "[$key] exit code $rc, wanted 143: $(cat "$work/err")"
      if [ "$answer" = blocked ]; then
        grep -q "run quellmark-cli again to finish the update" "$work/err" ||
          fail "[$key] no advice: $(cat "$work/err")"
      else
        ! grep -q "again" "$work/err" || fail "[$key] advice where nothing was started"
      fi
    done
    ;;
  no-adapter)
    # The real backend on a machine without the adapter: Wine's HID stack offers none.
    expect_rc 3 --yes --result-dir "$results"
    grep -q $'^The Pelorix is disconnected.\r$' "$work/out" || fail "$(cat -A "$work/out")"
    grep -q "watching for adapters coming and going" "$work/err" ||
      fail "device notices not registered: $(cat "$work/err")"
    ;;
  record-replay)
    # The Windows program's own recording, by --record and by the flight recorder beside its
    # result file, replays through it to the same log; a changed request ends it with 10, named.
    expect_rc 0 --simulate=$fast --yes --result-dir "$results" \
      --record "$(winepath -w "$work/asked.txt")"
    cmp "$plan1_log" "$work/out" || fail "stdout changed with --record"
    flight="$work/results/last-update-1-1.txt"
    cmp <(cut -d' ' -f2- "$work/asked.txt") <(cut -d' ' -f2- "$flight") ||
      fail "the flight recording differs from --record's"
    grep -qx "system Windows" "$flight" || fail "the header names no system: $(head -5 "$flight")"
    expect_rc 0 --simulate=replay="$(winepath -w "$flight")",latency=0 --yes
    cmp "$plan1_log" "$work/out" || fail "the replay's log differs"
    awk '/ out 0203feff08/ && !done { sub(/.$/, "1"); done = 1 } { print }' "$flight" >"$work/planted.txt"
    expect_rc 10 --simulate=replay="$(winepath -w "$work/planted.txt")",latency=0 --yes
    grep -q "replay: request 2 differs from the recording at byte 63" "$work/err" ||
      fail "the divergence is not named: $(cat "$work/err")"
    ;;
  history)
    # The records of an update and of a failed one, read back as the Linux program reads them.
    expect_rc 0 --simulate=$fast --yes --result-dir "$results"
    expect_rc 1 --simulate=$fast,erase-error=1 --yes --result-dir "$results"
    expect_rc 0 --history --json --result-dir "$results"
    [ "$(tr -d '\r' <"$work/out" | grep -c '^{"schema":1,.*"program":"quellmark",')" -eq 2 ] &&
      grep -q '"versionAfter":"V309","ending":"updated","reason":null' "$work/out" &&
      grep -q '"versionAfter":null,"ending":"failed","reason":"mcu-erase-error"' "$work/out" ||
      fail "--history --json: $(cat "$work/out")"
    expect_rc 0 --history --result-dir "$results"
    grep -q "V308 -> V309  updated" "$work/out" || fail "--history: $(cat "$work/out")"
    ;;
  japanese)
    # A Japanese desktop (Wine takes the UI language from LC_ALL): the log in the catalog's
    # Japanese, as the same UTF-8 bytes in a file and through a pipe; QUELLMARK_ENGLISH=1 gives
    # the English log back, byte for byte.
    LC_ALL=ja_JP.UTF-8 expect_rc 0 --simulate=$fast --yes --result-dir "$results"
    mv "$work/out" "$work/file"
    set +e
    LC_ALL=ja_JP.UTF-8 wine "$program" --simulate=$fast --yes --result-dir "$results" \
      </dev/null 2>/dev/null | cat >"$work/piped"
    set -e
    cmp "$work/file" "$work/piped" || fail "a pipe got other bytes than a file"
    iconv -f UTF-8 -t UTF-8 "$work/file" >/dev/null || fail "the log is not UTF-8"
    # The Linux program's Japanese log of the same run, held by tests/cli (not the English).
    cmp "${plan1_log%.log}.ja.log" "$work/file" ||
      fail "the log differs from the Linux program's: $(diff "${plan1_log%.log}.ja.log" "$work/file" | head -5)"
    LC_ALL=ja_JP.UTF-8 QUELLMARK_ENGLISH=1 expect_rc 0 --simulate=$fast --yes --result-dir "$results"
    cmp "$plan1_log" "$work/out" || fail "QUELLMARK_ENGLISH=1 did not give the English log"
    ;;
  *)
    fail "unknown case"
    ;;
esac
