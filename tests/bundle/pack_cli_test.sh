#!/usr/bin/env bash
# quellmark-pack's command line: usage errors exit 2 before any file is touched; a step never
# writes over its own input, nor over a file the user keeps unless told to.
#   pack_cli_test.sh QUELLMARK_PACK STANDIN_DIR
set -uo pipefail
pack=$1 standin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# expect LABEL STATUS TEXT -- ARGS...: runs the packer, checks its exit status and stderr.
expect() {
  local label=$1 status=$2 text=$3
  shift 4
  "$pack" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" "$work/err"; then
    echo "FAIL $label: exit $got (want $status), stderr:"; cat "$work/err"
    failed=1
  fi
}

"$pack" build --output "$work/b" "$standin"/image{0,1,2,3,4}.bin >/dev/null || exit 1
head -c 600000 /dev/zero >"$work/app"
cp "$work/app" "$work/app.orig"
"$pack" append "$work/app" "$work/b" >/dev/null || exit 1
cp "$work/app" "$work/app.carrying"

# An unset variable in --output "$OUT" once rewrote the input in place.
for step in "replace $work/app $work/b" "append $work/app.orig $work/b" "strip $work/app"; do
  # shellcheck disable=SC2086
  expect "$step with an empty --output" 2 "--output is empty" -- $step --output ""
  expect "$step with --output=" 2 "--output is empty" -- $step --output=
done
expect "--drop-signature with a value" 2 "--drop-signature takes no value" -- \
  strip "$work/app" --drop-signature=yes
expect "--drop-signature twice" 2 "--drop-signature given twice" -- \
  strip "$work/app" --drop-signature --drop-signature
expect "info --drop-signature" 2 "'info' takes no option --drop-signature" -- \
  info "$work/app" --drop-signature
expect "build with four images" 2 "build takes 5 image files, 4 given" -- \
  build --output "$work/x" "$standin"/image{0,1,2,3}.bin
expect "build with six images" 2 "6 given" -- \
  build --output "$work/x" "$standin"/image{0,1,2,3,4,4}.bin
expect "build with plan x" 1 "plan must be 1" -- \
  build --plan x --output "$work/x" "$standin"/image{0,1,2,3,4}.bin
expect "--overwrite without --output" 2 "--overwrite goes with --output" -- \
  strip "$work/app" --overwrite

# Each once exited 0 having replaced the file.
cp "$work/b" "$work/b.orig"
mkdir "$work/images" "$work/v"
echo kept >"$work/images/image2.bin"
cp "$standin"/image{0,1,2,3,4}.bin "$work/v"
expect "standin over an image the user keeps" 1 "image2.bin exists; add --overwrite" -- \
  standin "$work/images"
[ "$(cat "$work/images/image2.bin")" = kept ] && [ ! -e "$work/images/image0.bin" ] ||
  { echo "FAIL: a refused standin wrote an image"; failed=1; }
"$pack" standin "$work/images" --overwrite >/dev/null &&
  cmp -s "$work/images/image2.bin" "$standin/image2.bin" ||
  { echo "FAIL: standin --overwrite"; failed=1; }
expect "build over its image 0, named through ./" 1 "same file as" -- \
  build --overwrite --output "$work/v/./image0.bin" "$work/v"/image{0,1,2,3,4}.bin
cmp -s "$work/v/image0.bin" "$standin/image0.bin" || { echo "FAIL: image 0 changed"; failed=1; }
expect "append over its bundle" 1 "(the bundle)" -- \
  append "$work/app.orig" "$work/b" --output "$work/b" --overwrite
cmp -s "$work/b" "$work/b.orig" || { echo "FAIL: the bundle changed"; failed=1; }

# The loader's own line, then what it means.
expect "info on a program without a bundle" 1 "ISP error 61!" -- info "$work/app.orig"

cmp -s "$work/app" "$work/app.carrying" || { echo "FAIL: app changed"; failed=1; }
cmp -s "$work/app.orig" <(head -c 600000 /dev/zero) || { echo "FAIL: app.orig changed"; failed=1; }
[ ! -e "$work/x" ] || { echo "FAIL: a refused build wrote its output"; failed=1; }
exit $failed
