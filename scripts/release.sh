#!/usr/bin/env bash
# Builds a release from this checkout into dist/: Quellmark.exe, quellmark-cli.exe, the Debian
# package and SHA256SUMS, each program carrying the firmware.
#
#   scripts/release.sh [--sign CERT KEY [--timestamp URL] [--ca CAFILE]] [-- PACK_BUILD_ARGS...]
#
# PACK_BUILD_ARGS are quellmark-pack build's header options and five images (without
# --output): the real firmware. Without them the programs carry the stand-in firmware.
# With --sign, the two Windows programs are signed with CERT (PEM, chain included) and KEY
# after packing, and verified against CAFILE (default: the system's CA bundle); a time-stamp
# server is asked when --timestamp is given. The order is pack, sign, verify.
#
# The unsigned programs and the package are the same bytes from any clone in any folder: the
# source date is the last commit's. A tree with changes not committed is built, said so, and
# marked: dist/NOT-REPRODUCIBLE lists the changes, and SHA256SUMS names that file.
set -euo pipefail
caller=$PWD  # image paths are the caller's
cd "$(dirname "$0")/.."
top=$PWD

fail() { echo "release: $*" >&2; exit 1; }
usage() {
  sed -n '5,6p' "$0" | sed 's/^# *//' >&2
  exit 2
}

cert='' key='' timestamp='' cafile=/etc/ssl/certs/ca-certificates.crt
pack_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sign)
      [ $# -ge 3 ] || usage
      cert=$2 key=$3
      shift 3
      ;;
    --timestamp)
      [ $# -ge 2 ] || usage
      timestamp=$2
      shift 2
      ;;
    --ca)
      [ $# -ge 2 ] || usage
      cafile=$2
      shift 2
      ;;
    --)
      shift
      pack_args=("$@")
      break
      ;;
    -h | --help) usage ;;
    *) usage ;;
  esac
done
if [ -n "$timestamp" ] && [ -z "$cert" ]; then
  fail "--timestamp needs --sign"
fi

# Everything signing needs is checked before anything is built or written to dist/.
if [ -n "$cert" ]; then
  command -v osslsigncode >/dev/null || fail "osslsigncode is missing (scripts/install-deps.sh installs it); nothing was written"
  for f in "$cert" "$key" "$cafile"; do
    [ -f "$f" ] && [ -r "$f" ] || fail "cannot read $f; nothing was written"
  done
  openssl x509 -in "$cert" -noout 2>/dev/null || fail "$cert is not a PEM certificate; nothing was written"
  cert=$(realpath "$cert") key=$(realpath "$key") cafile=$(realpath "$cafile")
fi
git rev-parse --git-dir >/dev/null 2>&1 || fail "not a git checkout: the source date comes from the last commit"

changes=$(git status --porcelain --untracked-files=normal -- . ':!build' ':!dist')
if [ -n "$changes" ]; then
  echo "release: the tree has changes not committed; this release is NOT reproducible:" >&2
  echo "$changes" >&2
fi

# The one time that goes into the outputs: the package's file times.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH

work=build/release-dist
rm -rf "$work"
mkdir -p "$work"

cmake --preset release -B "$work/linux" -DQUELLMARK_TESTS=OFF -DQUELLMARK_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$work/linux" --target quellmark
cmake --preset win64 -B "$work/win64" -DQUELLMARK_TESTS=OFF >/dev/null
nice -n 10 cmake --build "$work/win64" --target Quellmark quellmark-cli

pack=$work/linux/quellmark-pack
programs=("$work/linux/quellmark" "$work/win64/Quellmark.exe" "$work/win64/quellmark-cli.exe")
if [ ${#pack_args[@]} -gt 0 ]; then
  (cd "$caller" && "$top/$pack" build --output "$top/$work/release.bundle" "${pack_args[@]}")
  for p in "${programs[@]}"; do
    "$pack" replace "$p" "$work/release.bundle"
  done
fi
for p in "${programs[@]}"; do
  "$pack" info "$p" >"$work/$(basename "$p").info" || fail "$p carries no usable firmware"
done

# The package takes the packed Linux program as it is now. Its members' modes come from the
# files cpack writes, so it runs under the umask Debian's own package builds use.
(cd "$work/linux" && umask 022 && cpack -G DEB -B "$top/$work/deb" >/dev/null)
deb=$(ls "$work"/deb/quellmark_*.deb)
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/quellmark | cmp -s - "$work/linux/quellmark" ||
  fail "the package's quellmark is not the packed program"

mkdir -p "$work/out"
cp "$deb" "$work/out/"
if [ -n "$cert" ]; then
  ts=()
  [ -n "$timestamp" ] && ts=(-ts "$timestamp")
  for name in Quellmark.exe quellmark-cli.exe; do
    osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n Quellmark "${ts[@]}" \
      -in "$work/win64/$name" -out "$work/out/$name" >/dev/null || fail "signing $name failed"
    osslsigncode verify -CAfile "$cafile" -in "$work/out/$name" >"$work/$name.verify" 2>&1 ||
      fail "$name does not verify: $(tail -3 "$work/$name.verify")"
    "$pack" info "$work/out/$name" >"$work/$name.signed-info" ||
      fail "the signed $name no longer carries its firmware"
  done
else
  cp "$work/win64/Quellmark.exe" "$work/win64/quellmark-cli.exe" "$work/out/"
fi

files=(Quellmark.exe quellmark-cli.exe "$(basename "$deb")")
if [ -n "$changes" ]; then
  {
    echo "Built from $(git rev-parse HEAD) with changes not committed:"
    echo "$changes"
  } >"$work/out/NOT-REPRODUCIBLE"
  files+=(NOT-REPRODUCIBLE)
fi
(cd "$work/out" && sha256sum "${files[@]}" >SHA256SUMS)
rm -rf dist
mv "$work/out" dist
echo "release: dist/ holds $(cd dist && echo *)" >&2
if [ -n "$changes" ]; then
  echo "release: NOT reproducible (dist/NOT-REPRODUCIBLE)" >&2
fi
