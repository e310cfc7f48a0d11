# Cross-compiles the Windows programs for 64-bit Windows.
set(FERROX_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
