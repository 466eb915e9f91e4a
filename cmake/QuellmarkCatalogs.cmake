# The gettext catalogs, compiled into the programs: po/<lang>.po (the engine's and the console
# programs' texts) and po/dialog/<lang>.po (the dialog's own), one table in the ui layer. The
# compiler is a build-machine tool, built here with the build machine's compiler even in a
# cross build, and it refuses the build on a broken catalog (tools/catalog/po_catalog.h).
if(CMAKE_CROSSCOMPILING)
  find_program(QUELLMARK_HOST_CXX NAMES g++ c++ REQUIRED)
  set(quellmark_catalog_cxx ${QUELLMARK_HOST_CXX})
else()
  set(quellmark_catalog_cxx ${CMAKE_CXX_COMPILER})
endif()

set(QUELLMARK_CATALOG_COMPILER ${CMAKE_BINARY_DIR}/tools/catalog_compiler)
set(quellmark_catalog_compiler_sources
  ${PROJECT_SOURCE_DIR}/tools/catalog/catalog_compiler.cpp
  ${PROJECT_SOURCE_DIR}/tools/catalog/po_catalog.cpp
  ${PROJECT_SOURCE_DIR}/base/format_placeholders.cpp)
add_custom_command(
  OUTPUT ${QUELLMARK_CATALOG_COMPILER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tools
  COMMAND ${quellmark_catalog_cxx} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR}
          -o ${QUELLMARK_CATALOG_COMPILER} ${quellmark_catalog_compiler_sources}
  DEPENDS ${quellmark_catalog_compiler_sources} ${PROJECT_SOURCE_DIR}/tools/catalog/po_catalog.h
          ${PROJECT_SOURCE_DIR}/base/format_placeholders.h
  COMMENT "Building the catalog compiler"
  VERBATIM)
add_custom_target(quellmark_catalog_compiler DEPENDS ${QUELLMARK_CATALOG_COMPILER})

set(QUELLMARK_LANGUAGES de fr es ja zh_CN)
set(QUELLMARK_CATALOGS "")
foreach(lang IN LISTS QUELLMARK_LANGUAGES)
  foreach(dir po po/dialog)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/${lang}.po)
      list(APPEND QUELLMARK_CATALOGS ${PROJECT_SOURCE_DIR}/${dir}/${lang}.po)
    endif()
  endforeach()
endforeach()
# A catalog added later must reach the table without a hand-run cmake.
file(GLOB quellmark_catalog_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*.po
     ${PROJECT_SOURCE_DIR}/po/dialog/*.po)

set(quellmark_catalog_table ${QUELLMARK_GENERATED_DIR}/built_in_catalogs.cpp)
add_custom_command(
  OUTPUT ${quellmark_catalog_table}
  COMMAND ${QUELLMARK_CATALOG_COMPILER} --output ${quellmark_catalog_table} ${QUELLMARK_CATALOGS}
  DEPENDS ${QUELLMARK_CATALOG_COMPILER} ${QUELLMARK_CATALOGS}
  COMMENT "Compiling the translation catalogs"
  VERBATIM)
target_sources(quellmark_ui PRIVATE ${quellmark_catalog_table})
