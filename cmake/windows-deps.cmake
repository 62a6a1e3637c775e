# Third-party libraries of the Windows build, cross-built once into the build tree by
# scripts/windows-deps.sh (FW_WINDOWS_DEPS names another folder, e.g. a cache shared by builds).
set(FW_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "Cross-built third-party libraries for Windows")
if(NOT EXISTS ${FW_WINDOWS_DEPS}/.complete)
  message(STATUS "Cross-building the Windows libraries into ${FW_WINDOWS_DEPS}")
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/windows-deps.sh ${FW_WINDOWS_DEPS}
                  RESULT_VARIABLE deps_rc)
  if(NOT deps_rc EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps.sh failed (run scripts/setup.sh first)")
  endif()
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${FW_WINDOWS_DEPS})

find_package(nlohmann_json 3 REQUIRED)
if(FW_TESTS)
  find_package(GTest CONFIG REQUIRED)
endif()

# Brotli's CMake build installs static libraries but no package file; name them here.
find_path(BROTLI_INCLUDE_DIR brotli/encode.h REQUIRED)
foreach(part common enc dec)
  find_library(BROTLI_${part}_LIBRARY brotli${part}-static REQUIRED)
endforeach()
add_library(fw_brotli INTERFACE)
target_include_directories(fw_brotli INTERFACE ${BROTLI_INCLUDE_DIR})
# enc and dec both need common, so it comes last.
target_link_libraries(fw_brotli INTERFACE ${BROTLI_enc_LIBRARY} ${BROTLI_dec_LIBRARY} ${BROTLI_common_LIBRARY})
add_library(PkgConfig::BROTLI ALIAS fw_brotli)
