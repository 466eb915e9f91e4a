#!/usr/bin/env bash
# The test command's rebuild check: builds the shipped programs a second time in another
# folder, from the same source, and compares them and their Debian package byte for byte with
# the builds the test command already made; on a difference, shows where. Then moves a
# signature: signs the first build's Quellmark.exe with a test certificate, takes the
# signature off and puts it on the rebuild's, and expects the signed file's bytes.
#   rebuild-check.sh RELEASE_BUILD WIN64_BUILD
# (scripts/reproduce-release.sh is the whole comparison: two clones, two folders, two times.)
set -euo pipefail
cd "$(dirname "$0")/.."
first_linux=$1 first_win64=$2
second=build/rebuild-check
fail() { echo "FAIL: $*" >&2; exit 1; }

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH
rm -rf "$second"
mkdir -p "$second"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --preset release -B "$second/linux" -DQUELLMARK_TESTS=OFF -DQUELLMARK_BENCH=OFF >/dev/null
nice -n 10 cmake --build "$second/linux" --target quellmark >"$second/linux.log" ||
  { tail -20 "$second/linux.log"; fail "the second Linux build failed"; }
cmake --preset win64 -B "$second/win64" -DQUELLMARK_TESTS=OFF >/dev/null
nice -n 10 cmake --build "$second/win64" --target Quellmark quellmark-cli >"$second/win64.log" ||
  { tail -20 "$second/win64.log"; fail "the second Windows build failed"; }

for tree in first:"$first_linux" second:"$second/linux"; do
  # As scripts/release.sh builds it: the last commit's date, the umask of Debian's builds.
  (cd "${tree#*:}" && umask 022 && cpack -G DEB -B "$work/${tree%%:*}" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack in ${tree#*:}"; }
done
deb=$(cd "$work/first" && ls quellmark_*.deb)
mkdir -p "$work/a" "$work/b"
cp "$first_linux/quellmark" "$first_win64/Quellmark.exe" "$first_win64/quellmark-cli.exe" "$work/first/$deb" "$work/a/"
cp "$second/linux/quellmark" "$second/win64/Quellmark.exe" "$second/win64/quellmark-cli.exe" "$work/b/"
cp "$work/second/$deb" "$work/b/" 2>/dev/null || true
scripts/compare-builds.sh "$work/a" "$work/b" quellmark Quellmark.exe quellmark-cli.exe "$deb" ||
  fail "the second build is not byte for byte the first (above: where)"

# What a verifier does with a published, signed program and a rebuild of their own.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quellmark rebuild check" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null ||
  fail "openssl req"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -n Quellmark \
  -in "$work/a/Quellmark.exe" -out "$work/published.exe" >/dev/null || fail "signing"
osslsigncode extract-signature -in "$work/published.exe" -out "$work/signature.der" >/dev/null ||
  fail "extract-signature"
osslsigncode attach-signature -sigin "$work/signature.der" -CAfile "$work/cert.pem" \
  -in "$work/b/Quellmark.exe" -out "$work/rebuilt-signed.exe" >"$work/attach.log" 2>&1 ||
  { cat "$work/attach.log"; fail "the signature does not go onto the rebuild"; }
cmp "$work/published.exe" "$work/rebuilt-signed.exe" ||
  fail "the rebuild with the published signature is not the published file"
echo "rebuild-check: the published signature on the rebuilt Quellmark.exe gives the published bytes"
