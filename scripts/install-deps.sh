#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again: it asks apt
# only for what is missing. Needs root (or sudo) on a Debian 12 machine.
#   scripts/install-deps.sh native   what the Linux build needs (the demo's set-up)
#   scripts/install-deps.sh build    that, and the FUSE library the end-to-end tests' fake device
#                                    is built with: what the test command's first build needs
#   scripts/install-deps.sh          everything the test command needs besides: the sanitizer
#                                    runtime, clang's tools, MinGW-w64, Wine, Xvfb, FUSE
set -euo pipefail

native=(
  cmake ninja-build g++ pkg-config libudev-dev libssl-dev libsystemd-dev gettext
  googletest libgtest-dev libgmock-dev libbenchmark-dev
)
everything=(
  "${native[@]}"
  clang libclang-rt-14-dev clang-format clang-tidy
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine64 wine fonts-wine fonts-wqy-microhei xvfb xauth xdotool imagemagick osslsigncode openssl
  fuse3 libfuse3-dev dpkg-dev man-db
  dbus-daemon python3-dbusmock
  ansible-core diffoscope-minimal
)
case "${1:-}" in
  native) packages=("${native[@]}") ;;
  build) packages=("${native[@]}" libfuse3-dev) ;;
  "") packages=("${everything[@]}") ;;
  *)
    echo "usage: $0 [native|build]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present" >&2
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: these Debian packages are missing and this needs root or sudo: ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q >&2
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 -y -q install --no-install-recommends \
  "${missing[@]}" >&2
