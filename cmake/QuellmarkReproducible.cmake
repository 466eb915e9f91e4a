# A release build is rebuilt bit for bit by anyone, from any folder (scripts/release.sh,
# scripts/rebuild-check.sh): no source or build folder is written into a program, and the
# Windows linker's time stamp in the PE header is left at zero. Debug builds keep their full
# paths for the debugger and the sanitizers' reports. windres takes no compiler flags.
set(quellmark_mapped $<AND:$<CONFIG:Release,MinSizeRel>,$<COMPILE_LANGUAGE:C,CXX>>)
add_compile_options(
  $<${quellmark_mapped}:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>
  $<${quellmark_mapped}:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
