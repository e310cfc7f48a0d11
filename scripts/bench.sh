#!/usr/bin/env bash
# Installs what is missing, builds what the benchmark runs, and runs it:
# click-to-byte latency, idle CPU and start-up time of ferrox.exe under Wine
# and of the native ferrox, each beside its yardstick. Prints the figures and
# keeps them in build/linux/bench/results.txt. It takes a few minutes; it is
# no test, and no figure makes it fail. Arguments go to the benchmark program
# (--help lists them; --only wine|native measures one program, --only
# native-line only the native program's rows on the paced serial line, --only
# web-server only the browser throttle's server).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ferrox_install_packages
cd "$FERROX_ROOT"

wine=yes
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [ "${args[i]}" = "--only" ] && [[ "${args[i + 1]:-}" == native* || "${args[i + 1]:-}" == web-* ]]; then
    wine=no
  fi
  if [ "${args[i]}" = "--help" ] || [ "${args[i]}" = "-h" ]; then wine=no; fi
done

# Only the programs that the benchmark runs, two compilers at a time: the
# machine is shared.
if [ "$wine" = yes ]; then
  cmake --preset windows >/dev/null
  cmake --build build/windows -j2 --target ferrox reference_dialog e2e_driver
fi
cmake --preset linux >/dev/null
if ! cmake --build build/linux -j2 --target ferrox_bench; then
  echo "bench.sh: ferrox_bench was not built (are the X11, XTest and Qt 6 headers installed?)" >&2
  exit 1
fi
build/linux/tests/bench/ferrox_bench --out build/linux/bench/results.txt "$@"
