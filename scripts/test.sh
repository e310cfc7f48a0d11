#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: in the Linux tree
# the unit tests, the end-to-end tests of both programs (ferrox.exe under
# Wine, the native ferrox under openbox), the smoke runs of the 64-bit and
# 32-bit ferrox.exe and the package tests; in the sanitizer tree
# (linux-asan: AddressSanitizer, UndefinedBehaviorSanitizer) the unit tests
# and the native end-to-end tests again; then the unit tests of the arm64
# tree under qemu-user. Arguments go to the Linux tree's ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ferrox_setup_all
cd "$FERROX_ROOT"
status=0
ctest --preset linux "$@" || status=$?
ctest --preset linux-asan || status=$?
ctest --preset linux-asan-native || status=$?
ctest --preset linux-arm64 || status=$?
exit "$status"
