#!/usr/bin/env bash
# Rehearses CI on a fresh machine before submitting: clones the committed
# state of this repository (what is not committed is not in it) into a new
# folder and runs the README's test command there as CI does (.ci/run, with
# CI=true), under `env -i` with only PATH, LANG and a new empty HOME: no
# display, no session bus, no runtime folder and nothing else of the calling
# shell. The packages are installed by the project's own scripts, as on CI.
#   scripts/rehearse.sh [--keep] [CTEST ARGUMENTS]
# Arguments go to the Linux tree's ctest. Prints the time taken; the
# transcript stays in the folder named at the end. The clone, whose build
# folders take some 10 GB, goes when the run ends, unless --keep is given:
# CI clones onto the same disk.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
keep=false
if [ "${1:-}" = --keep ]; then
  keep=true
  shift
fi
work=$(mktemp -d /tmp/ferrox-rehearsal-XXXXXX)
git clone -q "$root" "$work/ferrox" || exit 1
mkdir "$work/home"

start=$(date +%s)
env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME="$work/home" CI=true \
  bash "$work/ferrox/.ci/run" "$@" </dev/null 2>&1 | tee "$work/transcript.txt"
status=${PIPESTATUS[0]}
seconds=$(($(date +%s) - start))
if $keep; then
  kept="clone and transcript"
else
  rm -rf "$work/ferrox" "$work/home"
  kept="transcript"
fi
echo "rehearsal: exit code $status after $((seconds / 60)) min $((seconds % 60)) s;" \
     "$kept in $work"
exit "$status"
