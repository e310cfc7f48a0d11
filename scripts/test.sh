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

# What failed, with the lines that say why, is told once more at the end:
# a long run's start scrolls away, and the end is what a reader of a CI
# log sees first.
why=$env_dir/why
: >"$why"
note_failures() { # preset, build folder
  local temporary=$FERROX_ROOT/build/$2/Testing/Temporary name
  [ -s "$temporary/LastTestsFailed.log" ] || return 0
  while IFS=: read -r _ name; do
    echo "  $1: $name"
    awk -v name="$name" '
      index($0, "Testing: ") && substr($0, index($0, "Testing: ") + 9) == name { on = 1; next }
      on && /^<end of output>/ {  # nothing said why: its last words
        if (n == 0) for (i = seen - 3; i <= seen; i++) if (i > 0) print "      " last[i % 4]
        exit
      }
      on { last[++seen % 4] = $0 }
      on && /: Failure$|[Ee]rror|Expected|Which is|exception|Sanitizer|SUMMARY/ { print "      " $0; if (++n == 20) exit }
    ' "$temporary/LastTest.log" | cut -c1-300
  done <"$temporary/LastTestsFailed.log" >>"$why"
}

status=0
run() { # preset, build folder, ctest's arguments
  local preset=$1 dir=$2
  shift 2
  rm -f "$FERROX_ROOT/build/$dir/Testing/Temporary/LastTestsFailed.log"
  "${clean[@]}" ctest --preset "$preset" "$@" </dev/null && return 0
  status=$?
  note_failures "$preset" "$dir"
}
run linux linux "$@"
run linux-asan linux-asan
run linux-asan-native linux-asan
run linux-arm64 linux-arm64

if [ "$status" -ne 0 ]; then
  echo "== the tests that failed, and why (ctest's exit code $status)"
  cat "$why"
fi
exit "$status"
