#!/usr/bin/env bash
# The release order on the built programs: pack (the build did), sign with a test certificate
# made here, nest signatures past 30 KB, verify, and run the signed programs: each must still
# find its firmware. Then the packer on a signed program: every step refuses, and
# --drop-signature gives a program that takes a new bundle and verifies once signed again.
#   signing_test.sh QUELLMARK_PACK STANDIN_DIR quellmark-cli.exe Quellmark.exe QuellmarkDemo.exe
#                   dialog_scenario.sh dialog_driver.exe ARTIFACTS PLAN1_LOG
set -euo pipefail
pack=$1 standin=$2 cli=$3 real=$4 demo=$5 scenario=$6 driver=$7 artifacts=$8 plan1_log=$9
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A code-signing certificate with a long comment, so that a few nested signatures (each one
# carries it) pass 30 KB as real chains with time stamps do.
comment=$(head -c 12000 /dev/zero | tr '\0' 'c')
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quellmark test signing" \
  -addext "extendedKeyUsage=codeSigning" -addext "nsComment=$comment" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null || fail "openssl req"

sign() {  # sign IN OUT [-nest]
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -n Quellmark \
    "${@:3}" -in "$1" -out "$2" >/dev/null || fail "osslsigncode sign $*"
}
verify() {
  osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.txt" 2>&1 ||
    fail "$1 does not verify: $(tail -5 "$work/verify.txt")"
}
# The certificate table's size, from the packer's own report.
table_size() { "$pack" info "$1" | sed -n 's/^signature: *Authenticode, a certificate table of \([0-9]*\) bytes.*/\1/p'; }

for program in "$cli" "$real" "$demo"; do
  name=$(basename "$program")
  sign "$program" "$work/1-$name"
  sign "$work/1-$name" "$work/2-$name" -nest
  sign "$work/2-$name" "$work/signed-$name" -nest
  verify "$work/signed-$name"
  size=$(table_size "$work/signed-$name")
  [ -n "$size" ] && [ "$size" -gt 30000 ] || fail "$name: certificate table of '$size' bytes"
  grep -q "Number of verified signatures: 3" "$work/verify.txt" || fail "$name: $(grep -i signature "$work/verify.txt")"
  echo "$name: three nested signatures verified, a certificate table of $size bytes"
done

# The signed console program carries its firmware and updates the simulated adapter.
wine "$work/signed-quellmark-cli.exe" --version >"$work/version" 2>&1 </dev/null ||
  fail "--version: $(cat "$work/version")"
grep -q "V309" "$work/version" || fail "the firmware is not named: $(cat "$work/version")"
results=$(winepath -w "$work/results")
wine "$work/signed-quellmark-cli.exe" --simulate=latency=0,rejoin=10 --yes --result-dir "$results" \
  >"$work/out" 2>"$work/err" </dev/null || fail "simulated update: $(tail -3 "$work/err")"
cmp -s "$plan1_log" "$work/out" || fail "simulated update log: $(head -3 "$work/out")"
# The dialogs find theirs: no "ISP error" at the first scan, and a whole update in the demo.
"$scenario" loads-bundle "$work/signed-Quellmark.exe" "$driver" "$artifacts"
"$scenario" demo-update "$work/signed-QuellmarkDemo.exe" "$driver" "$artifacts"

# The packer on a signed program.
signed=$work/signed-quellmark-cli.exe
cp "$signed" "$work/before"
"$pack" build --plan 1 --version V310 --output "$work/v310.bundle" "$standin"/image{0,1,2,3,4}.bin >/dev/null
"$pack" strip "$cli" --output "$work/bare.exe" >/dev/null
sign "$work/bare.exe" "$work/bare-signed.exe"
refuse() {
  if "$pack" "$@" >"$work/out" 2>"$work/err"; then fail "$* was not refused"; fi
  grep -qF "signed: pack first, then sign" "$work/err" || fail "$*: $(cat "$work/err")"
}
refuse strip "$signed"
refuse replace "$signed" "$work/v310.bundle"
refuse append "$work/bare-signed.exe" "$work/v310.bundle"
cmp -s "$signed" "$work/before" || fail "a refused step changed the program"

"$pack" replace "$signed" "$work/v310.bundle" --drop-signature --output "$work/v310.exe" >"$work/out" ||
  fail "replace --drop-signature"
grep -qF "must be signed again" "$work/out" || fail "no word of signing again: $(cat "$work/out")"
"$pack" info "$work/v310.exe" >"$work/info"
grep -q "^signature: *none" "$work/info" || fail "the signature is still there: $(cat "$work/info")"
grep -q "^version: *V310" "$work/info" || fail "the bundle was not replaced"
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/v310.exe" >/dev/null 2>&1; then
  fail "an unsigned program verifies"
fi
sign "$work/v310.exe" "$work/v310-signed.exe"
verify "$work/v310-signed.exe"
wine "$work/v310-signed.exe" --version >"$work/version" 2>&1 </dev/null || fail "--version after re-signing"
grep -q "V310" "$work/version" || fail "re-signed program: $(cat "$work/version")"

"$pack" append "$work/bare-signed.exe" "$work/v310.bundle" --drop-signature --output "$work/app.exe" >/dev/null ||
  fail "append --drop-signature"
sign "$work/app.exe" "$work/app-signed.exe"
verify "$work/app-signed.exe"
"$pack" strip "$work/v310-signed.exe" --drop-signature --output "$work/stripped.exe" >/dev/null ||
  fail "strip --drop-signature"
# The bare program back, but for the header checksum that was fixed.
[ "$(stat -c %s "$work/stripped.exe")" = "$(stat -c %s "$work/bare.exe")" ] &&
  [ "$(cmp -l "$work/stripped.exe" "$work/bare.exe" | wc -l)" -le 4 ] ||
  fail "strip --drop-signature did not give the bare program back"
echo "signed programs: verified and loading; refusals and --drop-signature as expected"
