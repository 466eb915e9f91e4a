#!/usr/bin/env bash
# Runs every case of wine_hid.sh once, in order, and says how each went and how long it took.
#   run_suite.sh NATIVE_BUILD WIN64_BUILD [CASE...]
# Exit 0 when every case passed, 77 when the machine cannot host the suite (the reason is
# printed), 1 when a case failed.
set -uo pipefail
native=$1 win64=$2
shift 2
cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  cases=(plan1-plugged-before plan2-plugged-after plan3-plugged-after unplug-mid-image0
    other-product boot-loader escape write-fails read-fails silent device-gone builds-under-tmp
    console-plugged-before console-plugged-after console-unplug-mid-image0 two-adapters
    held-by-console all-adapters)
fi
here=$(dirname "$0")
failed=() skipped=0
for c in "${cases[@]}"; do
  start=$SECONDS
  "$here/wine_hid.sh" "$c" "$native" "$win64"
  rc=$?
  echo "wine-hid: $c: $([ $rc -eq 0 ] && echo passed || { [ $rc -eq 77 ] && echo skipped; } ||
    echo "FAILED ($rc)") in $((SECONDS - start)) s"
  if [ $rc -eq 77 ]; then
    skipped=1
  elif [ $rc -ne 0 ]; then
    failed+=("$c")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "wine-hid: failed: ${failed[*]}"
  exit 1
fi
[ $skipped -eq 0 ] || exit 77
