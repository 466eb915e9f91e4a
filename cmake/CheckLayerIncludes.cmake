# Fails when a file of a layer includes a project header from a layer it does not use, or when
# code outside a linux/ or win32/ folder includes an operating system header or a header from
# such a folder. Run as: cmake -DSOURCE_DIR=... -DRULES=... -P CheckLayerIncludes.cmake
#
# A folder belongs to the layer whose listed folder is its longest prefix, so app/cli can be a
# layer of its own above app/. linux/ and win32/ subfolders belong to their parent's layer.
file(STRINGS ${RULES} rule_lines)
set(folders "")
foreach(line IN LISTS rule_lines)
  string(REGEX MATCH "^([^=]+)=([^:]+):(.*)$" _ "${line}")
  list(APPEND folders ${CMAKE_MATCH_1})
  set(layer_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  string(REPLACE "," ";" uses "${CMAKE_MATCH_3}")
  set(uses_${CMAKE_MATCH_2} ${uses})
endforeach()

# Longest listed folder that is a prefix of `path`; empty when none is.
function(layer_for path out)
  set(best "")
  set(best_len 0)
  foreach(folder IN LISTS folders)
    string(LENGTH "${folder}" len)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0 AND len GREATER best_len)
      set(best ${folder})
      set(best_len ${len})
    endif()
  endforeach()
  if(best)
    set(${out} ${layer_of_${best}} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Operating system headers that only platform folders may include.
set(os_headers
  windows.h winbase.h winioctl.h setupapi.h hidsdi.h hidpi.h hidclass.h dbt.h commctrl.h
  richedit.h gdiplus.h shlobj.h unistd.h fcntl.h poll.h libudev.h dirent.h
  sys/[a-z_]+.h linux/[a-z_]+.h)
list(JOIN os_headers "|" os_pattern)
string(REPLACE "." "\\." os_pattern "${os_pattern}")

set(violations "")
set(checked 0)
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h
       ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    layer_for(${source} layer)
    if(NOT layer STREQUAL layer_of_${folder})
      continue()  # belongs to a deeper listed folder, checked there
    endif()
    math(EXPR checked "${checked} + 1")
    # The programs under app/ are where a platform is chosen, so they may use its code.
    set(platform_code OFF)
    if(source MATCHES "(^|/)(linux|win32)/" OR source MATCHES "^app/")
      set(platform_code ON)
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS includes)
      string(REGEX MATCH "include[ \t]*[\"<]([^\">]+)[\">]" _ "${line}")
      set(header ${CMAKE_MATCH_1})
      if(line MATCHES "<")
        if(NOT platform_code AND header MATCHES "^(${os_pattern})$")
          list(APPEND violations "${source}: <${header}> is an OS header outside a linux/ or win32/ folder")
        endif()
        continue()
      endif()
      layer_for(${header} target)
      if(target STREQUAL "")
        continue()  # a header beside the file, or generated
      endif()
      if(NOT platform_code AND header MATCHES "(^|/)(linux|win32)/")
        list(APPEND violations "${source}: \"${header}\" is platform code, included from portable code")
      endif()
      if(target STREQUAL layer)
        continue()
      endif()
      list(FIND uses_${layer} ${target} found)
      if(found EQUAL -1)
        list(APPEND violations "${source} (${layer}): \"${header}\" is in layer ${target}, which ${layer} does not use")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "layer check: no source file found under ${SOURCE_DIR}")
endif()
if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "includes that run against the layers:\n  ${text}")
endif()
message(STATUS "layer check: ${checked} files, every include runs down the layers")
