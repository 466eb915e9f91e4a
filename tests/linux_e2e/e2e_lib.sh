# Shared by the end-to-end suites that host the fake device (linux_e2e.sh, wine_hid.sh):
# entering private namespaces, the tmpfs /sys and overlay /dev inside them, and the fake
# device's life. Source it with case_name set; set -euo pipefail is assumed.

skip() { echo "SKIP ($case_name): $*"; exit 77; }
fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }

# e2e_enter_namespaces SECONDS SCRIPT ARGS...: runs SCRIPT ARGS again inside new mount,
# network and PID namespaces (QUELLMARK_E2E_NAMESPACE names its work folder there) and exits
# with its status; exits 77 with the reason when the machine cannot host that (not root, no
# namespaces, no FUSE, no overlayfs). Returns only inside the namespaces.
e2e_enter_namespaces() {
  [ -z "${QUELLMARK_E2E_NAMESPACE:-}" ] || return 0
  local seconds=$1
  shift
  [ "$(id -u)" -eq 0 ] || skip "needs root for private mount and network namespaces and FUSE"
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  grep -qw fuse /proc/filesystems || skip "the kernel has no FUSE"
  grep -qw overlay /proc/filesystems || skip "the kernel has no overlayfs"
  { exec 3<>/dev/fuse; } 2>/dev/null || skip "/dev/fuse cannot be opened"
  exec 3>&-
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # Everything the case needs from the machine, tried in a throwaway namespace first.
  local probe='set -e; mount -t tmpfs e2e "$0"; mkdir "$0/up" "$0/work"; mount -t tmpfs fakesys /sys
         mount -t overlay overlay -o "lowerdir=/dev,upperdir=$0/up,workdir=$0/work" /dev'
  local namespaces=(unshare --mount --net --pid --fork --propagation private)
  local why
  if ! why=$(timeout 20 "${namespaces[@]}" bash -c "$probe" "$work" 2>&1); then
    skip "private namespaces with tmpfs /sys and overlay /dev are not available: $why"
  fi
  local rc=0
  # A PID namespace of its own too: when the case ends, whatever it started ends with it.
  QUELLMARK_E2E_NAMESPACE=$work timeout -k 5 "$seconds" "${namespaces[@]}" --mount-proc "$@" ||
    rc=$?
  [ "$rc" -ne 124 ] || echo "FAIL ($case_name): timed out" >&2
  exit "$rc"
}

# Inside: a private work folder, /sys and /dev that the fake may change, the unit locks' folder
# of this case alone (the fakes of cases run side by side name their units alike), and what a
# failure shows (the tail of every *.out and *.err in the work folder).
e2e_setup_inside() {
  work=$QUELLMARK_E2E_NAMESPACE
  mount -t tmpfs e2e "$work"  # private to this namespace, gone with it
  mkdir "$work/devup" "$work/devwork" "$work/results"
  mount -t tmpfs fakesys /sys
  mount -t overlay overlay -o "lowerdir=/dev,upperdir=$work/devup,workdir=$work/devwork" /dev
  mkdir -p /run/lock
  mount -t tmpfs -o mode=1777 e2elock /run/lock
  # libudev (systemd 252) takes only devices on a real sysfs unless told otherwise.
  export SYSTEMD_DEVICE_VERIFY_SYSFS=0
  fail() { show_logs; echo "FAIL ($case_name): $*" >&2; exit 1; }
  trap show_logs ERR
}

# A new, empty /sys for the next fake device of the same case.
e2e_fresh_sys() {
  umount -l /sys
  mount -t tmpfs fakesys /sys
}

show_logs() {
  local f
  for f in "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- ${f##*/}" >&2; tail -c 2000 "$f" | cat -A >&2; }
  done
  return 0
}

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

# start_fake ARGS...: the fake device, commands through fd 4, its events in $work/fake.out.
fake_pid=
start_fake() {
  rm -f "$work/fake.in"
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
  fake_pid=
}
