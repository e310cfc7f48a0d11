#!/usr/bin/env bash
# Packs one built tree with CPack into the folder of PACKAGE, afresh, and
# fails unless that package is there afterwards.
#   make_package.sh CPACK CPACK_CONFIG PACKAGE
set -euo pipefail
cpack=$1 config=$2 package=$3
out=$(dirname "$package")

if [ ! -f "$config" ]; then
  echo "FAIL: $config is missing: configure and build that tree first (scripts/setup.sh)"
  exit 1
fi
rm -rf "$out"
"$cpack" --config "$config" -B "$out"
if [ ! -f "$package" ]; then
  echo "FAIL: CPack did not make $(basename "$package"); $out holds:"
  ls -A "$out"
  exit 1
fi
