# Fails when a document names a file or folder of the tree that does not exist, so a map of the
# tree cannot quietly go stale after a rename. Run as
#   cmake -DSOURCE_DIR=<repo> -DDOC=<file, relative to SOURCE_DIR> -P tools/docs/check_doc_paths.cmake
# Checked are the `code` spans of the document that look like paths: those starting with a
# top-level folder (src/common, tests/unit/<area>: the part before the first "<" must exist) and
# bare file names (app.h), which must name a file somewhere in the tree. Fenced blocks are skipped.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED SOURCE_DIR OR NOT DEFINED DOC)
  message(FATAL_ERROR "check_doc_paths: SOURCE_DIR and DOC are required")
endif()

set(roots src platform tests tools bench fuzz scripts dist docs icons .ci)
file(READ ${SOURCE_DIR}/${DOC} text)
# The fences hold no backticks of their own; without them every inline span pairs up.
string(REGEX REPLACE "```[^`]*```" "" text "${text}")
string(REPLACE ";" "," text "${text}")
string(REGEX MATCHALL "`[^`]+`" spans "${text}")

set(all_files)
foreach(r ${roots})
  file(GLOB_RECURSE found ${SOURCE_DIR}/${r}/*)
  list(APPEND all_files ${found})
endforeach()
list(FILTER all_files EXCLUDE REGEX "/node_modules/")
set(names)
foreach(f ${all_files})
  get_filename_component(n ${f} NAME)
  list(APPEND names ${n})
endforeach()

set(missing)
foreach(span ${spans})
  string(REGEX REPLACE "^`(.*)`$" "\\1" span "${span}")
  if(span MATCHES "[ \t\n*]")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" head "${span}")
  list(FIND roots "${head}" at)
  if(NOT at EQUAL -1 OR span STREQUAL "CMakeLists.txt" OR span STREQUAL "README.md")
    set(path "${span}")
    if(path MATCHES "<")
      string(REGEX REPLACE "<.*$" "" path "${path}")
    endif()
    if(NOT EXISTS ${SOURCE_DIR}/${path})
      list(APPEND missing "${span}")
    endif()
  elseif(span MATCHES "^[A-Za-z0-9_.-]+\\.(cpp|h|cmake|mjs|js|md|sh|html)$")
    list(FIND names "${span}" at)
    if(at EQUAL -1)
      list(APPEND missing "${span}")
    endif()
  endif()
endforeach()

if(missing)
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing "\n  " listed)
  message(FATAL_ERROR "${DOC} names what the tree does not hold:\n  ${listed}")
endif()
