# Writes a compile database that keeps one entry per source file, the first. clang-tidy checks
# a file once for every entry it has, and a few sources are compiled into two targets (the
# console program and the tests, the two dialog programs) with flags that differ at most in
# what GoogleTest adds: a second pass would find nothing new. The test files' precompiled header
# is left out: clang cannot read GCC's, and each test file includes what it uses by itself.
#   cmake -DIN=BUILD/compile_commands.json -DOUT=DIR/compile_commands.json -P unique-compile-commands.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${IN}" db)
string(JSON count LENGTH "${db}")
math(EXPR last "${count} - 1")
set(seen "")
set(entries "")
foreach(i RANGE ${last})
  string(JSON source GET "${db}" ${i} file)
  if(NOT source IN_LIST seen)
    list(APPEND seen "${source}")
    string(JSON entry GET "${db}" ${i})
    string(REGEX REPLACE " -Winvalid-pch -include [^ \"]*cmake_pch\\.hxx" "" entry "${entry}")
    string(APPEND entries "${separator}${entry}")
    set(separator ",\n")
  endif()
endforeach()
file(WRITE "${OUT}" "[\n${entries}\n]\n")
