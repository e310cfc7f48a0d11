# Cross-compiles the Linux programs and their unit tests for 64-bit ARM
# (Raspberry Pi OS and Debian arm64) with Debian's cross compiler, against
# the arm64 libraries of Debian's multiarch (qt6-base-dev:arm64,
# libgtest-dev:arm64, ...: headers in /usr/include, libraries and CMake
# packages in /usr/lib/aarch64-linux-gnu). The tests run on this machine
# under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(CMAKE_C_COMPILER NAMES aarch64-linux-gnu-gcc)
find_program(CMAKE_CXX_COMPILER NAMES aarch64-linux-gnu-g++)
find_program(FERROX_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)

foreach(tool CMAKE_C_COMPILER:gcc-aarch64-linux-gnu
             CMAKE_CXX_COMPILER:g++-aarch64-linux-gnu
             FERROX_QEMU_AARCH64:qemu-user-static)
  string(REPLACE ":" ";" tool "${tool}")
  list(GET tool 0 variable)
  list(GET tool 1 package)
  if(NOT ${variable})
    message(FATAL_ERROR
      "${variable} not found for the arm64 build: install ${package} "
      "(or run scripts/test.sh, which installs it)")
  endif()
endforeach()
if(NOT EXISTS /lib/ld-linux-aarch64.so.1)
  message(FATAL_ERROR
    "The arm64 C library of Debian's multiarch is missing: install the packages "
    "of scripts/packages-arm64.txt (or run scripts/test.sh, which installs them)")
endif()

# The programs run under qemu-user, which takes the arm64 loader and
# libraries from the multiarch folders as a Raspberry Pi would from its own
# /usr/lib. CTest and gtest_discover_tests start every test program through
# it; a program that a test starts in turn needs it too (no binfmt_misc is
# assumed).
set(CMAKE_CROSSCOMPILING_EMULATOR ${FERROX_QEMU_AARCH64})

# Debian builds its arm64 Qt natively, so its CMake packages name moc, rcc
# and uic by their multiarch-free paths (/usr/lib/qt6/libexec), which
# qt6-base-dev-tools fills with programs of this machine: no QT_HOST_PATH
# is needed.

# pkg-config, where a package's CMake files use it, reads the arm64 files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# lupdate and lrelease (qt6-l10n-tools) run on this machine too, and their
# CMake package names them by the same multiarch-free paths
# (/usr/lib/qt6/bin): the build machine's package serves the arm64 tree.
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
                OUTPUT_VARIABLE FERROX_BUILD_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
set(Qt6LinguistTools_DIR /usr/lib/${FERROX_BUILD_MULTIARCH}/cmake/Qt6LinguistTools)
