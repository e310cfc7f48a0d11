# Cross-compiles the Windows program with the mingw-w64 toolchain (64-bit).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FERROX_MINGW_PREFIX x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${FERROX_MINGW_PREFIX}-gcc-win32 ${FERROX_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${FERROX_MINGW_PREFIX}-g++-win32 ${FERROX_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${FERROX_MINGW_PREFIX}-windres)

foreach(tool CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_RC_COMPILER)
  if(NOT ${tool})
    message(FATAL_ERROR
      "mingw-w64 tool for ${tool} not found: install g++-mingw-w64-x86-64 "
      "(or run scripts/test.sh, which installs it)")
  endif()
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${FERROX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
