#!/usr/bin/env bash
# Builds the Linux program and runs it: it loads the firmware bundle it carries and prints the
# message log. Needs only g++, CMake, Ninja, GoogleTest and Google Benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target quellmark
exec build/release/quellmark "$@"
