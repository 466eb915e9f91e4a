# The release packer, the stand-in firmware bundle, and appending it to the programs that carry
# one. Real releases swap the bundle with `quellmark-pack replace` (see README).

if(NOT CMAKE_CROSSCOMPILING)
  add_executable(quellmark-pack tools/pack/main.cpp)
  target_link_libraries(quellmark-pack PRIVATE quellmark_packer)
  quellmark_warnings(quellmark-pack)
  set(QUELLMARK_PACK $<TARGET_FILE:quellmark-pack>)
  set(QUELLMARK_PACK_TARGET quellmark-pack)
else()
  include(ExternalProject)
  set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
  ExternalProject_Add(host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${host_dir}
    CMAKE_ARGS -DQUELLMARK_HOST_TOOLS_ONLY=ON -DQUELLMARK_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    # The packer alone: the layers beneath it that it does not link are the cross build's work.
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target quellmark-pack
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${host_dir}/quellmark-pack)
  set(QUELLMARK_PACK ${host_dir}/quellmark-pack)
  set(QUELLMARK_PACK_TARGET host_tools)
endif()

if(QUELLMARK_HOST_TOOLS_ONLY)
  return()
endif()

set(QUELLMARK_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin)
set(QUELLMARK_STANDIN_BUNDLE ${QUELLMARK_STANDIN_DIR}/standin.bundle)
add_custom_command(
  OUTPUT ${QUELLMARK_STANDIN_BUNDLE}
  COMMAND ${QUELLMARK_PACK} standin ${QUELLMARK_STANDIN_DIR} --overwrite
  # No header field is given: the packer's defaults are this release's.
  COMMAND ${QUELLMARK_PACK} build --overwrite --output ${QUELLMARK_STANDIN_BUNDLE}
          ${QUELLMARK_STANDIN_DIR}/image0.bin ${QUELLMARK_STANDIN_DIR}/image1.bin
          ${QUELLMARK_STANDIN_DIR}/image2.bin ${QUELLMARK_STANDIN_DIR}/image3.bin
          ${QUELLMARK_STANDIN_DIR}/image4.bin
  DEPENDS ${QUELLMARK_PACK_TARGET}
  COMMENT "Generating the stand-in firmware bundle"
  VERBATIM)
add_custom_target(standin_bundle DEPENDS ${QUELLMARK_STANDIN_BUNDLE})

# Appends the stand-in bundle right after linking; the packer checks the result with the loader
# and fails the build if the program's own bytes would be mistaken for a header. A program we
# ship (SHIPPED) is stripped by the linker in a release build, before the bundle: `strip` on a
# packed file would cut the bundle off with the symbols, so a packed program must never need
# one. Test programs keep their symbols for a crash's backtrace.
function(quellmark_carry_bundle target)
  cmake_parse_arguments(PARSE_ARGV 1 carry "SHIPPED" "" "")
  add_dependencies(${target} standin_bundle)
  if(carry_SHIPPED)
    target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${QUELLMARK_PACK} append $<TARGET_FILE:${target}> ${QUELLMARK_STANDIN_BUNDLE}
    VERBATIM)
endfunction()
