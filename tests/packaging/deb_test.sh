#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch folder and runs the
# unpacked program as a user would after installing it: its help, and a whole simulated update.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$scratch"/out/quellmark_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no quellmark_*.deb in the cpack output"

dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -e "$deb" "$scratch/control"
for f in usr/bin/quellmark usr/lib/udev/rules.d/70-pelorix.rules usr/share/man/man1/quellmark.1; do
  [ -f "$scratch/root/$f" ] || fail "the package lacks /$f"
done
grep -q '^Depends:.*libudev1' "$scratch/control/control" || fail "the package does not depend on libudev1"
grep -q '^Depends:.*libsystemd0' "$scratch/control/control" ||
  fail "the package does not depend on libsystemd0"
[ -x "$scratch/control/postinst" ] || fail "the package has no postinst to apply the udev rule"
man -l "$scratch/root/usr/share/man/man1/quellmark.1" >/dev/null 2>&1 ||
  fail "the manual page does not format"

program=$scratch/root/usr/bin/quellmark
"$program" --help >"$scratch/help.txt" || fail "--help exited with $?"
grep -q -- '--simulate' "$scratch/help.txt" || fail "--help does not list --simulate"

mkdir "$scratch/result"
status=0
"$program" --simulate --yes --result-dir "$scratch/result" >"$scratch/log.txt" 2>"$scratch/err.txt" ||
  status=$?
[ "$status" -eq 0 ] || { cat "$scratch/log.txt" "$scratch/err.txt"; fail "simulated update exited with $status"; }
grep -q 'The firmware update was successful.' "$scratch/log.txt" || fail "no success entry in the log"
[ "$(cat "$scratch/result/PelorixFW.txt")" = V309 ] || fail "the result file does not hold V309"
echo "package $(basename "$deb"): installs, --help and a simulated update work"
