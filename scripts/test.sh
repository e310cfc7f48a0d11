#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: in the Linux tree
# the unit tests, the end-to-end tests of both programs (ferrox.exe under
# Wine, the native ferrox under openbox), the smoke runs of the 64-bit and
# 32-bit ferrox.exe and the package tests; in the sanitizer tree
# (linux-asan: AddressSanitizer, UndefinedBehaviorSanitizer) the unit tests
# and the native end-to-end tests again; then the unit tests of the arm64
# tree under qemu-user. Arguments go to the Linux tree's ctest.
#
# The tests run in an environment of their own, whatever the calling shell
# holds: the system's PATH, the C.UTF-8 locale, a fresh home and runtime
# folder under build/test-env, and no display and no session bus (CI's flag
# is kept). The end-to-end harness gives each program it starts an explicit
# environment of its own on top of that.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ferrox_setup_all
cd "$FERROX_ROOT"

env_dir=$FERROX_ROOT/build/test-env
rm -rf "$env_dir"
mkdir -p "$env_dir/home"
mkdir -m 0700 "$env_dir/runtime"
clean=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
       HOME="$env_dir/home" XDG_RUNTIME_DIR="$env_dir/runtime")
[ -n "${CI:-}" ] && clean+=(CI="$CI")

status=0
"${clean[@]}" ctest --preset linux "$@" || status=$?
"${clean[@]}" ctest --preset linux-asan || status=$?
"${clean[@]}" ctest --preset linux-asan-native || status=$?
"${clean[@]}" ctest --preset linux-arm64 || status=$?
exit "$status"
