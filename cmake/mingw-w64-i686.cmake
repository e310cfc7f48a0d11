# Cross-compiles the Windows programs for 32-bit Windows.
set(FERROX_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
