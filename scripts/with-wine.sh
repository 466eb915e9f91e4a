#!/usr/bin/env bash
# Runs a command with a ready Wine prefix and a virtual X display, for the Windows tests.
#   scripts/with-wine.sh ctest --preset win64
# The prefix lives outside the tree (it is large) and is made on first use, one per checkout:
# a prefix has one wineserver, so two checkouts' test runs on one prefix would share it, and
# the "wineserver -k" that ends one run would end the other's programs.
set -euo pipefail

checkout_key=$(cd "$(dirname "$0")/.." && pwd -P | md5sum | cut -c1-8)
export WINEPREFIX="${QUELLMARK_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quellmark/wineprefix-$checkout_key}"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "with-wine: creating the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wine wineboot --init </dev/null >/dev/null 2>&1
  # Without a window manager every close stalls; a crash would open a modal dialog and hang.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  wineserver -w
fi

# Chinese and Japanese text in the dialog: Wine's Arial and Tahoma have no such glyphs, and
# Wine takes them from another font only when the registry links the font to one (Windows has
# its own font linking and fallback for these scripts). Once per prefix, older prefixes too.
fonts_linked="$WINEPREFIX/quellmark-cjk-font-links"
if [ ! -f "$fonts_linked" ]; then
  for face in Arial Tahoma "Microsoft Sans Serif" "MS Shell Dlg" "MS Shell Dlg 2" "Courier New"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f </dev/null >/dev/null 2>&1
  done
  wineserver -w
  touch "$fonts_linked"
fi

if [ "${1:-}" = --inside-display ]; then
  shift
  # Start the wineserver here, not from a test: a server started by a test keeps that test's
  # output pipe open and the test runner waits for it until its timeout.
  wineserver -p
  wine wineboot </dev/null >/dev/null 2>&1
  set +e
  "$@"
  rc=$?
  wineserver -k
  exit $rc
fi

exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" --inside-display "$@"
