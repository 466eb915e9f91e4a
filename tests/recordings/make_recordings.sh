#!/usr/bin/env bash
# Makes the stored recordings again, through the Linux program's real hidraw path: each update
# of recordings.txt runs against the fake hidraw device (tests/linux_e2e, as root, in private
# namespaces) with --record, and its recording (gzip -9n), stdout and exit code land here.
#   make_recordings.sh BUILD_DIR [NAME...]
# BUILD_DIR holds quellmark, quellmark-pack, tests/linux_e2e/fake-hidraw and the stand-in
# images (e.g. build/asan after `cmake --build --preset asan --target quellmark quellmark-pack
# fake-hidraw`). Without NAMEs every recording of the table is made. A recording that does not
# end as the table says is not kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QUELLMARK_E2E_NAMESPACE:-}" ]; then
  build=$(cd "$1" && pwd)
  shift
  set -- "$build" "$@"
fi
build=$1
shift
program=$build/quellmark pack=$build/quellmark-pack fake=$build/tests/linux_e2e/fake-hidraw
standin=$build/standin
case_name=record
. "$here/../linux_e2e/e2e_lib.sh"
for tool in "$program" "$pack" "$fake"; do
  [ -x "$tool" ] || { echo "not built: $tool" >&2; exit 2; }
done
e2e_enter_namespaces 900 "$0" "$build" "$@"

# --- inside the namespaces ------------------------------------------------------------------
e2e_setup_inside
# The program carrying a bundle of the plan asked for.
program_of_plan() {
  if [ "$1" = 1 ]; then echo "$program"; return; fi
  local copy=$work/quellmark-plan$1
  if [ ! -x "$copy" ]; then
    cp "$program" "$copy"
    "$pack" build --plan "$1" --output "$work/plan$1.bundle" "$standin"/image{0,1,2,3,4}.bin >/dev/null
    "$pack" replace "$copy" "$work/plan$1.bundle" >/dev/null
  fi
  echo "$copy"
}

# record NAME EXIT PLAN: one run of the program against the fake as it is now, the adapter
# plugged before it starts (as a replay's is).
record() {
  local name=$1 want=$2 plan=$3 rc=0
  timeout -k 5 150 "$(program_of_plan "$plan")" --yes --result-dir "$work/results" \
    --record "$work/$name.recording" >"$work/$name.out" 2>"$work/$name.err" </dev/null || rc=$?
  [ "$rc" -eq "$want" ] || fail "$name: exit code $rc, wanted $want"
  gzip -9n <"$work/$name.recording" >"$here/$name.recording.gz"
  cp "$work/$name.out" "$here/$name.log"
  echo "made $name ($(wc -l <"$work/$name.recording") lines)"
}

# plug: the fake's adapters plugged, and back on the bus.
plug() {
  local before
  before=$(grep -c "^attached" "$work/fake.out" || true)
  echo plug >&4
  local deadline=$((SECONDS + 10))
  until [ "$(grep -c "^attached" "$work/fake.out")" -gt "$before" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the adapter was not plugged within 10s"
    sleep 0.05
  done
}

chosen() { [ ${#names[@]} -eq 0 ] || printf '%s\n' "${names[@]}" | grep -qx "$1"; }
names=("$@")
while read -r name want sim plan; do
  plan=${plan:-1}
  if [ "$sim" = - ]; then
    # The adapter the last update left, plugged in again: it powers up where that left it.
    [ -n "$fake_pid" ] || fail "$name: no adapter left by an earlier recording"
  else
    if [ -n "$fake_pid" ]; then
      stop_fake
      e2e_fresh_sys
    fi
    start_fake --sim "$sim"
  fi
  plug
  if chosen "$name"; then
    record "$name" "$want" "$plan"
  else
    # Run all the same: a later recording may start where this one leaves the adapter.
    timeout -k 5 150 "$(program_of_plan "$plan")" --yes --result-dir "$work/results" \
      >/dev/null 2>&1 </dev/null || true
  fi
done < <(grep -v -e '^#' -e '^$' "$here/recordings.txt")
[ -z "$fake_pid" ] || stop_fake
