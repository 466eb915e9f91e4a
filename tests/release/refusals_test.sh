#!/usr/bin/env bash
# The release command's refusals: signing asked for without the tool, with a certificate that
# cannot be read or is none, or a time-stamp server without signing, each end the command with
# its reason before anything is built or written to dist/.
#   refusals_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The command in a checkout of its own with an earlier release in dist/, so that whatever it
# did wrongly would not touch this source tree.
mkdir -p "$scratch/src/scripts" "$scratch/src/dist"
cp "$source_dir/scripts/release.sh" "$scratch/src/scripts/"
echo "an earlier release" >"$scratch/src/dist/SHA256SUMS"
git -C "$scratch/src" init -q
git -C "$scratch/src" add scripts
git -C "$scratch/src" -c user.name=t -c user.email=t@example -c commit.gpgsign=false commit -qm t
release=$scratch/src/scripts/release.sh

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quellmark refusals" \
  -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null || fail "openssl req"
# A PATH with everything the command needs up to signing, and no osslsigncode.
mkdir "$scratch/bin"
for tool in bash env git openssl dirname sed realpath; do
  ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done

# Everything the checkout holds but git's own: each case must leave it so.
state() { (cd "$scratch/src" && find . -path ./.git -prune -o -printf '%p %s %T@\n' | sort); }
before=$(state)

cases=(
  "no signing tool|osslsigncode is missing|env PATH=$scratch/bin $release --sign $scratch/cert.pem $scratch/key.pem"
  "certificate missing|cannot read $scratch/none.pem|$release --sign $scratch/none.pem $scratch/key.pem"
  "key missing|cannot read $scratch/none.pem|$release --sign $scratch/cert.pem $scratch/none.pem"
  "not a certificate|is not a PEM certificate|$release --sign $scratch/key.pem $scratch/key.pem"
  "time stamp without signing|--timestamp needs --sign|$release --timestamp http://timestamp.example"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name says command <<<"$row"
  set +e
  # shellcheck disable=SC2086  # the command's words are the table's, without spaces
  $command >"$scratch/out" 2>"$scratch/err" </dev/null
  rc=$?
  set -e
  [ "$rc" -ne 0 ] || fail "$name: the release went on"
  grep -qF -- "$says" "$scratch/err" || fail "$name: stderr: $(cat "$scratch/err")"
  [ "$(state)" = "$before" ] || fail "$name: the checkout changed: $(diff <(echo "$before") <(state))"
done
echo "release refusals: ${#cases[@]} cases end before anything is written"
