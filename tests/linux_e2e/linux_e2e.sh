#!/usr/bin/env bash
# The Linux program's real hardware path end to end, at /sys and /dev/hidraw0: each case runs
# in mount and network namespaces of its own, with a tmpfs on /sys, an overlay on /dev and the
# fake device (a simulated Pelorix served over FUSE) plugged and unplugged through uevents.
#   linux_e2e.sh CASE PROGRAM FAKE_HIDRAW [IMAGES]
# CASE: plug, plug-renumbered, unplug-mid-transfer, two-copies, no-adapter, and with several
# adapters attached units-boot-loader-untouched, units-two-runs, restart-held, units-list-check, units-all,
# units-all-unplug (PROGRAM is quellmark; IMAGES the folder of the image files it carries), or fake-device (PROGRAM is
# hidraw-probe). Exit 77 with the reason on stdout when the machine
# cannot host the test (not root, no namespaces, no FUSE, no overlayfs); once it can, a failure
# is a failure.
set -euo pipefail
case_name=$1 program=$2 fake=$3 images=${4:-}
# The program's English, which the cases wait for, whatever the machine's locale.
unset LANGUAGE LC_ALL LC_MESSAGES LANG QUELLMARK_ENGLISH

. "$(dirname "$0")/e2e_lib.sh"
e2e_enter_namespaces 170 "$0" "$@"

# --- inside the namespaces ------------------------------------------------------------------
e2e_setup_inside

# run_copy NAME SECONDS ARGS... starts the program in the background with its output in
# $work/NAME.out and NAME.err; end_copy NAME waits for it and sets copy_rc.
declare -A copies
run_copy() {
  local name=$1 seconds=$2
  shift 2
  timeout -k 5 "$seconds" "$program" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null &
  copies[$name]=$!
}
copy_rc=
end_copy() {
  copy_rc=0
  wait "${copies[$1]}" || copy_rc=$?
  [ "$copy_rc" -ne 124 ] || fail "$1 did not end in time"
}

# run_program SECONDS ARGS...: the copy named "program", once it watches for adapters; then
# plugs the adapter when a fake runs.
program_pid=
run_program() {
  run_copy program "$@"
  program_pid=${copies[program]}
  wait_for "$work/program.err" "watching for adapters" 30 "$program_pid"
  if [ -n "$fake_pid" ]; then echo plug >&4; fi
}

program_rc=
wait_program() {
  end_copy program
  program_rc=$copy_rc
}

expect_rc() {
  [ "$program_rc" -eq "$1" ] || fail "exit code $program_rc, wanted $1"
}

expect_copy_rc() {
  end_copy "$1"
  [ "$copy_rc" -eq "$2" ] || fail "$1: exit code $copy_rc, wanted $2"
}

# wait_events PATTERN COUNT SECONDS: until the fake has announced COUNT events that match.
wait_events() {
  local deadline=$((SECONDS + $3))
  until [ "$(grep -c "$1" "$work/fake.out")" -ge "$2" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "fewer than $2 events '$1' within $3s"
    sleep 0.05
  done
}

# plug_units COMMAND COUNT: sends COMMAND to the fake and waits until COUNT joinings were
# announced in all.
plug_units() {
  echo "$1" >&4
  wait_events "^attached" "$2" 10
}

# The node a unit last joined under, as "hidrawN".
node_of() {
  grep "^attached hidraw[0-9]* $1\$" "$work/fake.out" | tail -n 1 | cut -d' ' -f2
}

# wait_held PORT SECONDS PID: until a program holds the flock on the unit's node (its
# exclusive claim while it updates), seen in /proc/locks by device and inode; fails when PID
# ends first.
wait_held() {
  local port=$1 seconds=$2 pid=$3
  local deadline=$((SECONDS + seconds)) node major minor inode
  node=$(node_of "$port")
  read -r major minor inode < <(stat -L -c '%Hd %Ld %i' "/dev/$node")
  local key
  key=$(printf '%02x:%02x:%d' "$major" "$minor" "$inode")
  until grep -q "FLOCK .* WRITE .* $key " /proc/locks; do
    kill -0 "$pid" 2>/dev/null || fail "ended before holding $port"
    [ "$SECONDS" -lt "$deadline" ] || fail "$port not held within ${seconds}s"
    sleep 0.05
  done
}

# After stop_fake: the unit's flash holds the carried image 0, byte for byte.
expect_image() {
  cmp -s "$work/flash-$1.image0" "$images/image0.bin" || fail "$1: flash differs from image 0"
}

# expect_untouched PORT CODE...: after stop_fake, no request but those with the codes given
# and no slice reached the unit, and its flash is as it powered up, empty.
status=7 version=8
expect_untouched() {
  local port=$1 allowed='' code
  shift
  for code; do allowed+="( request$code=[0-9]+)?"; done
  grep -qxE "received $port$allowed slices=0" "$work/fake.out" ||
    fail "$port was sent more: $(grep "^received $port " "$work/fake.out")"
  [ ! -s "$work/flash-$port.image0" ] || fail "$port: its flash was written"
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
    # The handles fail before the fake has said so: the program may end first.
    wait_events "^detached" 2 10
    [ ! -e "$work/results/PelorixFW.txt" ] || fail "a failed update left a result file"
    stop_fake
    ;;
  two-copies)
    # Two copies watch, then the adapter is plugged: one updates it, the other finds it held,
    # says so and ends with 7 without sending a byte (the fake would complain of slices out of
    # sequence, and ends with 1 then). Both scan at about the same moment, but however far apart
    # the machine lets them, the adapter's answers are held until one copy has ended: the
    # adapter is still there, held, when the later of the two opens it, rather than already
    # gone to restart into its boot loader. Until then the updating copy hears nothing, so it
    # is given longer than that to wait.
    start_fake --sim "$fast"
    echo "freeze 1" >&4
    # Started together, so that neither's first scan, 2 s after its start, waits on the other's
    # start as well as on the plug: a first scan that finds nothing ends the run.
    pids=()
    for copy in 1 2; do
      timeout -k 5 150 "$program" --yes --give-up-after 120 --result-dir "$work/results$copy" \
        >"$work/copy$copy.out" 2>"$work/copy$copy.err" </dev/null &
      pids+=($!)
    done
    for copy in 1 2; do
      wait_for "$work/copy$copy.err" "watching for adapters" 30 "${pids[copy - 1]}"
    done
    echo plug >&4
    while kill -0 "${pids[0]}" 2>/dev/null && kill -0 "${pids[1]}" 2>/dev/null; do sleep 0.05; done
    echo "thaw 1" >&4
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
  units-boot-loader-untouched)
    # One unit left in its boot loader by an update cut off earlier, on the lower node, so that
    # an unbound walk would meet it first, also after the restart; the other in its application
    # with older firmware. The chosen one is updated; the boot-loader unit gets nothing but
    # status requests.
    start_fake --sim "units=2,$fast,1:boot=1"
    plug_units "plug 1" 1
    plug_units "plug 2" 2
    [ "$(node_of 1-1)" = hidraw0 ] || fail "the boot-loader unit is not on hidraw0"
    run_copy update 150 --device 1-2 --yes --result-dir "$work/results"
    expect_copy_rc update 0
    tail -c ${#success} "$work/update.out" | cmp -s - <(printf '%s' "$success") ||
      fail "stdout does not end in the success message"
    [ "$(grep -c "^attached hidraw[0-9]* 1-2\$" "$work/fake.out")" -eq 2 ] ||
      fail "the chosen unit did not restart into its boot loader"
    [ "$(cat "$work/results/PelorixFW.txt")" = V309 ] || fail "no result file"
    stop_fake
    expect_image 1-2
    expect_untouched 1-1 "$status"
    ;;
  units-two-runs)
    # Two copies, each with its own unit, at the same time: both restart into their boot
    # loaders together and both updates end well. A third copy for the first unit, started
    # while the first copy holds it in the middle of image 0, finds it held and ends with 7;
    # the first copy's update is unharmed. The first unit answers at most every 200 ms until
    # the third copy and a look are done, so its update (some 600 answers) cannot end first,
    # however slowly they run, while each answer still comes well within the program's wait.
    start_fake --sim "units=2,$fast"
    plug_units plug 2
    echo "slow 1 200" >&4
    run_copy first 150 --device 1-1 --yes --result-dir "$work/results1"
    run_copy second 150 --device 1-2 --yes --result-dir "$work/results2"
    # Back from its restart, then claimed again for the transfer.
    wait_events "^attached hidraw[0-9]* 1-1\$" 2 60
    wait_held 1-1 30 "${copies[first]}"
    run_copy third 60 --device 1-1 --yes --result-dir "$work/results3"
    expect_copy_rc third 7
    grep -q "another running copy" "$work/third.err" || fail "the third copy does not say why"
    # A look meanwhile names the held unit so, and asks it nothing. Only once the second copy
    # is done: a look that met the second unit back from its restart, before its copy claimed
    # it again, would hold it just as that copy came for it.
    expect_copy_rc second 0
    run_copy look 60 --list --json
    expect_copy_rc look 0
    grep -q '^{"schema":1,"type":"adapter","name":"1-1",.*"mode":"not-opened",.*"action":"unknown"}' \
      "$work/look.out" || fail "the look does not say 1-1 is held: $(cat "$work/look.out")"
    # --all meanwhile leaves the held unit alone and gives it a result of its own: held, 7.
    run_copy all 60 --all --yes --json --result-dir "$work/results4"
    expect_copy_rc all 1
    grep -q '"type":"result","name":"1-1","result":"held","exitCode":7,"reason":"held-by-another-program"}$' "$work/all.out" ||
      fail "--all does not give the held unit its own result: $(cat "$work/all.out")"
    echo "slow 1 0" >&4
    expect_copy_rc first 0
    for copy in first second; do
      tail -c ${#success} "$work/$copy.out" | cmp -s - <(printf '%s' "$success") ||
        fail "$copy does not end in the success message"
    done
    [ ! -e "$work/results3/PelorixFW.txt" ] || fail "the held copy left a result file"
    stop_fake
    expect_image 1-1
    expect_image 1-2
    ;;
  restart-held)
    # A unit restarting under an update stays that copy's: another copy's look and another
    # update, started when the unit is back in its boot loader and the updating copy has not
    # opened it again (it waits 8 s for that), find it held and send it nothing. The fake holds
    # the unit's return until both are ready to start, so that they meet it back on the bus.
    start_fake --sim "$fast" --hold-returns
    run_program 150 --yes --result-dir "$work/results"
    wait_events "^held " 1 60
    echo "release 1" >&4
    wait_events "^attached" 2 10
    unit=$(grep -m 1 "^attached" "$work/fake.out" | cut -d' ' -f3)
    run_copy look 60 --list --json
    run_copy second 60 --yes --result-dir "$work/results2"
    expect_copy_rc look 0
    grep -q "\"name\":\"$unit\",.*\"mode\":\"not-opened\",.*\"action\":\"unknown\"}" "$work/look.out" ||
      fail "the look does not say $unit is held: $(cat "$work/look.out")"
    grep -q "held by another program" <("$program" --list 2>/dev/null) ||
      fail "--list does not say the unit is held"
    expect_copy_rc second 7
    grep -q "another running copy" "$work/second.err" || fail "the second copy does not say why"
    wait_program
    expect_rc 0
    tail -c ${#success} "$work/program.out" | cmp -s - <(printf '%s' "$success") ||
      fail "stdout does not end in the success message"
    [ ! -e "$work/results2/PelorixFW.txt" ] || fail "the held copy left a result file"
    stop_fake
    expect_image "$unit"
    # One update's erase, not two.
    grep "^received $unit " "$work/fake.out" >&2
    ;;
  units-list-check)
    # Three units, the second with older firmware: --list and --check show each on a line of
    # its own; with no --device chosen even --yes changes nothing.
    start_fake --sim "units=3,$fast,1:version=V309,3:version=V309"
    plug_units plug 3
    run_copy list 60 --list
    expect_copy_rc list 0
    [ "$(cut -d' ' -f1 "$work/list.out" | tr '\n' ' ')" = "1-1 1-2 1-3 " ] ||
      fail "--list does not show the three units, one a line"
    grep -q "^1-2 .* V308 .*update" "$work/list.out" || fail "--list does not offer 1-2 an update"
    run_copy check 60 --check
    expect_copy_rc check 8
    [ "$(wc -l <"$work/check.out")" -eq 3 ] || fail "--check does not show three lines"
    run_copy unchosen 60 --yes --result-dir "$work/results"
    expect_copy_rc unchosen 9
    grep -q "3 adapters are attached" "$work/unchosen.err" || fail "no word of the three adapters"
    [ ! -e "$work/results/PelorixFW.txt" ] || fail "a result file without an update"
    # One pulled out: the next look no longer shows it.
    echo "unplug 1" >&4
    wait_events "^detached hidraw0 1-1\$" 1 10
    run_copy relist 60 --list
    expect_copy_rc relist 0
    [ "$(cut -d' ' -f1 "$work/relist.out" | tr '\n' ' ')" = "1-2 1-3 " ] ||
      fail "--list after an unplug: $(cat "$work/relist.out")"
    stop_fake
    for unit in 1-1 1-2 1-3; do expect_untouched "$unit" "$status" "$version"; done
    ;;
  units-all)
    # --all --yes: the three units restart into their boot loaders together and come back in
    # the other order, each under another's old node, and each gets its own update. The fake
    # holds each return until it is released here, one unit at a time, so that the order is
    # the test's and not the machine's (restarts under load begin at different times).
    start_fake --sim "units=3,$fast" --hold-returns
    plug_units plug 3
    run_copy all 150 --all --yes --result-dir "$work/results"
    # All three away, every node free: the first released takes the lowest.
    wait_events "^held " 3 60
    for unit in 3 2 1; do
      echo "release $unit" >&4
      wait_events "^attached hidraw[0-9]* 1-$unit\$" 2 10
    done
    expect_copy_rc all 0
    [ "$(node_of 1-3) $(node_of 1-1)" = "hidraw0 hidraw2" ] || fail "the units came back in order"
    for unit in 1-1 1-2 1-3; do
      grep -q "^$unit: The firmware update was successful."$'\r'"\$" "$work/all.out" ||
        fail "$unit: no success line of its own"
      grep -q ": $unit: updated\$" "$work/all.err" || fail "$unit: not updated in the summary"
    done
    [ "$(grep -c "^attached" "$work/fake.out")" -eq 6 ] || fail "not every unit restarted once"
    stop_fake
    for unit in 1-1 1-2 1-3; do expect_image "$unit"; done
    ;;
  units-all-unplug)
    # --all --yes, and the second unit leaves the bus for good at the 100th slice of image 0:
    # the other two are updated all the same, and the summary names the one that was lost.
    start_fake --sim "units=3,$fast,2:leave=image0:100"
    plug_units plug 3
    run_copy all 150 --all --yes --result-dir "$work/results"
    expect_copy_rc all 1
    grep -q ": 1-2: \(update failed\|not found\)\$" "$work/all.err" ||
      fail "the summary does not name the unplugged unit"
    for unit in 1-1 1-3; do
      grep -q ": $unit: updated\$" "$work/all.err" || fail "$unit: not updated in the summary"
    done
    stop_fake
    expect_image 1-1
    expect_image 1-3
    grep -q "^received 1-2 .* slices=100\$" "$work/fake.out" || fail "1-2 did not leave mid-transfer"
    ;;
  fake-device)
    # Back from its restart under a node never used before: the probe's look for the old node,
    # gone, cannot meet the adapter back under the same name, however late it looks.
    start_fake --sim "$fast" --renumber
    run_program 60
    wait_program
    expect_rc 0
    stop_fake
    ;;
  *) fail "unknown case" ;;
esac
echo "ok ($case_name)"
