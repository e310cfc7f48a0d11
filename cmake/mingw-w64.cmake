# The mingw-w64 cross toolchain for the Windows programs, shared by the
# toolchain files of the two targets: the including file sets
# FERROX_MINGW_TARGET to x86_64-w64-mingw32 (64-bit) or i686-w64-mingw32
# (32-bit).
if(NOT FERROX_MINGW_TARGET MATCHES "^(x86_64|i686)-w64-mingw32$")
  message(FATAL_ERROR "FERROX_MINGW_TARGET is '${FERROX_MINGW_TARGET}': "
                      "expected x86_64-w64-mingw32 or i686-w64-mingw32")
endif()
string(REGEX REPLACE "-.*" "" _ferrox_mingw_cpu "${FERROX_MINGW_TARGET}")

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${_ferrox_mingw_cpu})

# The -win32 compilers use Windows threads, so that nothing needs
# libwinpthread; Debian's plain names point at one of the two variants.
find_program(CMAKE_C_COMPILER NAMES ${FERROX_MINGW_TARGET}-gcc-win32 ${FERROX_MINGW_TARGET}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${FERROX_MINGW_TARGET}-g++-win32 ${FERROX_MINGW_TARGET}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${FERROX_MINGW_TARGET}-windres)

# Debian's packages: g++-mingw-w64-x86-64, g++-mingw-w64-i686.
string(REPLACE "_" "-" _ferrox_mingw_package "g++-mingw-w64-${_ferrox_mingw_cpu}")
foreach(tool CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_RC_COMPILER)
  if(NOT ${tool})
    message(FATAL_ERROR
      "mingw-w64 tool for ${tool} (${FERROX_MINGW_TARGET}) not found: install "
      "${_ferrox_mingw_package} (or run scripts/test.sh, which installs it)")
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${FERROX_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
