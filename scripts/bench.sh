#!/usr/bin/env bash
# Installs what is missing, builds both trees, and runs the benchmark:
# click-to-byte latency, idle CPU and start-up time of ferrox.exe under Wine,
# each beside its yardstick. Prints the figures and keeps them in
# build/linux/bench/results.txt. It takes a few minutes; it is no test, and
# no figure makes it fail. Arguments go to the benchmark program
# (--help lists them).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ferrox_setup
cd "$FERROX_ROOT"
bench="build/linux/tests/bench/ferrox_bench"
if [ ! -x "$bench" ]; then
  echo "bench.sh: $bench was not built (are the X11 and XTest headers installed?)" >&2
  exit 1
fi
"$bench" --out build/linux/bench/results.txt "$@"
