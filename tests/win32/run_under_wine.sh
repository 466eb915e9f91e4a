#!/usr/bin/env bash
# The test runner's way into Wine for the Windows test program. Wine has been seen, once on a
# loaded machine, to end a start with an error in a few milliseconds and not a byte of output,
# before any of the program had run. The program prints its banner before its first test, so
# a run that failed having printed nothing at all never reached the tests: that run, and only
# that one, is started once more, and says so. Every failure of the program itself stands.
#   run_under_wine.sh PROGRAM.exe ARGS...
set -uo pipefail
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
wine "$@" >"$out" 2>"$err"
rc=$?
if [ "$rc" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "run_under_wine: wine ended with exit code $rc before the program printed anything;" \
    "starting it once more" >&2
  rm -f "$out" "$err"
  trap - EXIT
  exec wine "$@"
fi
cat "$out"
cat "$err" >&2
exit "$rc"
