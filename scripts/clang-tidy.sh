#!/usr/bin/env bash
# clang-tidy over our sources, one file per process (several files in one process have given
# clang 14's analyzer false findings). Prints only the findings; exits non-zero on any.
#   scripts/clang-tidy.sh native   the portable and Linux code, against build/asan (build/debug
#                                  when only that one is built)
#   scripts/clang-tidy.sh win32    the Windows code, against build/win64, with clang's MinGW
#                                  target and the MinGW headers the cross build uses
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
args=()
checks=""  # added to .clang-tidy's list
case "${1:-}" in
  native)
    db=build/asan
    [ -f "$db/compile_commands.json" ] || db=build/debug
    mapfile -d '' files < <(git ls-files -z '*.cpp' ':!:fuzz/*' ':!:bench/*' ':!:*/win32/*' \
      ':!:tests/wine_hid/*')
    ;;
  win32)
    db=build/win64
    # The build-machine tool that draws the resources is not part of the cross build.
    mapfile -d '' files < <(git ls-files -z '*/win32/*.cpp' 'tests/wine_hid/*.cpp' ':!:*/res/*')
    # Clang 14 finds the MinGW C headers by itself but not GCC's "12-posix" libstdc++ folder:
    # take the C++ folders from the cross compiler that builds the programs.
    args+=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
    # Win32 hands pointers through LPARAM, WPARAM and window data by design; every such cast
    # would be a finding.
    checks+=",-performance-no-int-to-ptr"
    while read -r dir; do
      args+=("--extra-arg=-isystem$dir")
    done < <(echo | x86_64-w64-mingw32-g++-posix -xc++ -E -v - 2>&1 |
             sed -n '/search starts here:/,/End of search/p' | grep '/c++' | sed 's/^ *//')
    ;;
  *)
    echo "usage: $0 native|win32" >&2
    exit 2
    ;;
esac
if [ ! -f "$db/compile_commands.json" ]; then
  echo "clang-tidy: $db/compile_commands.json is missing; build that preset first" >&2
  exit 1
fi
log=$(mktemp)
unique=$(mktemp -d)
trap 'rm -rf "$log" "$unique"' EXIT
cmake -DIN="$db/compile_commands.json" -DOUT="$unique/compile_commands.json" \
  -P scripts/unique-compile-commands.cmake
status=0
# Every check runs on the program's code. On a test file, the checks that catch a case passing
# for the wrong reason (a value read after its move, a result ignored, an expression compared
# with itself, a side effect inside an assertion, ...): each check walks the whole of GoogleTest
# and the standard headers a case file includes, and the full list took twice as long on the test
# files as these for findings in the tests' own scaffolding (the static analyzer, three times
# longer than the rest together).
code=() tests=()
for f in "${files[@]}"; do
  case "$f" in
    tests/*) tests+=("$f") ;;
    *) code+=("$f") ;;
  esac
done
tidy() {  # tidy EXTRA_CHECKS FILE...
  local extra=$1
  shift
  [ $# -gt 0 ] || return 0
  printf '%s\0' "$@" |
    xargs -0 -n 1 -P "$jobs" clang-tidy -p "$unique" --quiet "${args[@]}" \
      ${extra:+"--checks=$extra"} >>"$log" 2>&1
}
tidy "${checks#,}" "${code[@]}" || status=$?
case_checks="-*,bugprone-assert-side-effect,bugprone-dangling-handle,bugprone-fold-init-type,\
bugprone-infinite-loop,bugprone-integer-division,bugprone-sizeof-expression,\
bugprone-string-constructor,bugprone-suspicious-semicolon,bugprone-suspicious-string-compare,\
bugprone-undelegated-constructor,bugprone-unused-return-value,bugprone-use-after-move,\
cppcoreguidelines-slicing,misc-redundant-expression,modernize-use-override"
tidy "$case_checks" "${tests[@]}" || status=$?
if [ "$1" = win32 ]; then
  clang-tidy --quiet app/win32/res/make_resources.cpp -- -std=c++20 >>"$log" 2>&1 || status=$?
fi
if [ "$status" -ne 0 ]; then
  grep -v 'warnings generated' "$log"
  exit 1
fi
echo "clang-tidy ($1): ${#files[@]} files, no finding"
