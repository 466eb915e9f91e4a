#!/usr/bin/env bash
# The whole reproducibility check of a release: clones this checkout's last commit twice, into
# two folders of different names and depths, and runs scripts/release.sh in each, one after
# the other (so at different times), under a different umask, time zone and locale; then
# compares the two dist/ folders byte for byte and shows where they differ.
#   scripts/reproduce-release.sh [-- PACK_BUILD_ARGS...]    (as scripts/release.sh takes them)
# Image paths given must be absolute: each run starts in its own clone. Takes two whole release
# builds: about as long as the Linux and the Windows release builds twice over.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
rev=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain -- . ':!build' ':!dist')" ]; then
  echo "reproduce-release: changes not committed are not in the clones; comparing $rev" >&2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quellmark-reproduce.XXXXXX")
trap 'rm -rf "$work"' EXIT

one=$work/a/quellmark
two=$work/second/checkout/of/the/sources
for dir in "$one" "$two"; do
  git clone -q --no-hardlinks "$top" "$dir"
  git -C "$dir" checkout -q --detach "$rev"
done

(umask 022 && cd "$one" && TZ=UTC LC_ALL=C.UTF-8 scripts/release.sh "$@") >"$work/one.log" 2>&1 ||
  { tail -30 "$work/one.log"; echo "reproduce-release: the first release run failed" >&2; exit 1; }
(umask 077 && cd "$two" && TZ=Pacific/Kiritimati LC_ALL=de_DE.ISO-8859-1 LANG=de_DE.ISO-8859-1 \
  scripts/release.sh "$@") >"$work/two.log" 2>&1 ||
  { tail -30 "$work/two.log"; echo "reproduce-release: the second release run failed" >&2; exit 1; }

files=$(cd "$one/dist" && ls)
# shellcheck disable=SC2086  # the file names are the release's own, without spaces
if ! scripts/compare-builds.sh "$one/dist" "$two/dist" $files; then
  trap - EXIT
  echo "reproduce-release: the two releases differ; both are kept under $work" >&2
  exit 1
fi
echo "reproduce-release: $rev gives the same dist/ from $one and $two" >&2
