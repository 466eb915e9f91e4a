#!/usr/bin/env bash
# Builds the Linux program and runs a whole firmware update against the built-in simulated
# adapter (running older firmware): detection, version check, Update, restart into the boot
# loader, erase, image, checksum, result file. The adapter is connected before the program
# starts, as an owner has it, so the first scan finds it 2 s in. Takes about 13 s, most of it
# the tool's own 8 s wait after the adapter's restart. First installs what the Linux build needs and a fresh Debian 12 machine
# lacks (scripts/install-deps.sh native: libudev's development files and pkg-config among them),
# as root or through sudo.
# Extra arguments go to the program, e.g.  scripts/demo.sh --simulate=erase-error=1
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh native
cmake --preset release >/dev/null
cmake --build --preset release --target quellmark >/dev/null
if [ $# -eq 0 ]; then
  set -- --simulate
fi
exec build/release/quellmark --yes "$@"
