# The layers, bottom to top. Each one is a library that links only the layers it names, and
# owns the folders it names (with their linux/ and win32/ subfolders). The same table drives
# the include check (cmake/CheckLayerIncludes.cmake), since a header-only include never fails
# at link time and would otherwise run against the arrows unnoticed.
#
#   quellmark_layer(<name> FOLDERS <folder>... [USES <layer>...] [SOURCES <file>...]
#                   [LINUX <file>...] [WIN32 <file>...] [RULES_ONLY])
#
# A layer without sources is an INTERFACE library; RULES_ONLY records the rules of a folder whose
# programs are targets of their own.
set_property(GLOBAL PROPERTY QUELLMARK_LAYER_RULES "")

function(quellmark_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "RULES_ONLY" "" "FOLDERS;USES;SOURCES;LINUX;WIN32")
  set(sources ${arg_SOURCES})
  if(WIN32)
    list(APPEND sources ${arg_WIN32})
  else()
    list(APPEND sources ${arg_LINUX})
  endif()
  set(target quellmark_${name})
  set(deps "")
  foreach(use IN LISTS arg_USES)
    list(APPEND deps quellmark_${use})
  endforeach()
  if(arg_RULES_ONLY)
  elseif(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${deps})
    quellmark_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${deps})
  endif()
  # One rule per folder: "folder=layer:used layer,used layer".
  string(REPLACE ";" "," uses "${arg_USES}")
  foreach(folder IN LISTS arg_FOLDERS)
    set_property(GLOBAL APPEND PROPERTY QUELLMARK_LAYER_RULES "${folder}=${name}:${uses}")
  endforeach()
endfunction()

# Writes the table for the include check once every layer is declared.
function(quellmark_write_layer_rules file)
  get_property(rules GLOBAL PROPERTY QUELLMARK_LAYER_RULES)
  string(REPLACE ";" "\n" text "${rules}")
  file(WRITE ${file} "${text}\n")
endfunction()
