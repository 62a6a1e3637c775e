# The Windows side of the build, included by the top-level CMakeLists.txt after fw_base: the
# platform layer on the real API, the system libraries of the layers above it, the page-table
# generator built for the build machine, and the scripted desktop shell that stands in for the
# system's shell under Wine.

# Every program in one folder, so the tests find winshell.exe beside them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The interface defines constants under the names the Windows headers give as macros; the real
# backend drops those macros before it includes the interface (platform/win32/real/system_headers.h).
set(fw_names TRUE FALSE RGB)
file(GLOB fw_interface_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/win32/*.h)
foreach(header ${fw_interface_headers})
  file(STRINGS ${header} lines REGEX "^inline ")
  foreach(line ${lines})
    if(line MATCHES "^inline [^=({]* ([A-Za-z_][A-Za-z0-9_]*) *[={]")
      list(APPEND fw_names ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES fw_names)
set(fw_undef "#pragma once\n// Generated from platform/win32/*.h by cmake/windows-build.cmake.\n")
foreach(name ${fw_names})
  string(APPEND fw_undef "#undef ${name}\n")
endforeach()
set(fw_undef_header ${CMAKE_BINARY_DIR}/generated/platform/win32/real/interface_names.h)
file(WRITE ${fw_undef_header}.new "${fw_undef}")
file(COPY_FILE ${fw_undef_header}.new ${fw_undef_header} ONLY_IF_DIFFERENT)

fw_library(fw_win32 DIRS platform/win32
  DEPS fw_base user32 gdi32 dwmapi advapi32 crypt32 shell32 shcore ole32 uuid bcrypt)
target_include_directories(fw_win32 PUBLIC ${CMAKE_BINARY_DIR}/generated)

add_executable(winshell WIN32 tools/winshell/winshell.cpp)
target_link_options(winshell PRIVATE -municode)
target_link_libraries(winshell PRIVATE user32 gdi32 shell32)

# The web view's Windows side: PNG through WIC, the opener through ShellExecuteW, the
# single-instance pipe's access rights through advapi32.
set(fw_webview_system_libs windowscodecs ole32 shell32 advapi32)

# The page-table generator runs during the build, so it is built for the build machine with its
# compiler and Brotli, not cross-built.
find_program(FW_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(FW_PAGEGEN ${CMAKE_BINARY_DIR}/host/fw_pagegen)
add_custom_command(
  OUTPUT ${FW_PAGEGEN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${FW_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Werror ${CMAKE_SOURCE_DIR}/tools/pagegen/pagegen.cpp
          -o ${FW_PAGEGEN} -lbrotlienc
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/pagegen/pagegen.cpp
  COMMENT "Building the page-table generator for the build machine"
  VERBATIM)
