#!/usr/bin/env bash
# Compares files of two builds byte for byte and, where they differ, shows where: diffoscope's
# report when it is installed (it looks inside PE files, ELF files and .deb archives), else the
# first differing bytes. Exit 0 when every pair is the same, 1 otherwise.
#   compare-builds.sh DIR_A DIR_B FILE...     (FILE relative to both folders)
set -uo pipefail
a=$1 b=$2
shift 2
status=0
for f in "$@"; do
  if [ ! -f "$a/$f" ] || [ ! -f "$b/$f" ]; then
    echo "compare: $f is missing from $([ -f "$a/$f" ] && echo "$b" || echo "$a")"
    status=1
  elif cmp -s "$a/$f" "$b/$f"; then
    echo "compare: $f: the same ($(stat -c %s "$a/$f") bytes, sha256 $(sha256sum <"$a/$f" | cut -c1-16)...)"
  else
    status=1
    echo "compare: $f DIFFERS between $a and $b"
    echo "  sizes: $(stat -c %s "$a/$f") and $(stat -c %s "$b/$f") bytes"
    cmp -l "$a/$f" "$b/$f" 2>/dev/null | awk '{ n++; if (n <= 8) printf "  byte %d: %s vs %s (octal)\n", $1, $2, $3 }
      END { printf "  %d bytes differ within the shorter length\n", n }'
    if command -v diffoscope >/dev/null; then
      timeout 300 diffoscope --text - --max-report-size 200000 "$a/$f" "$b/$f" | head -n 200
    fi
  fi
done
exit "$status"
