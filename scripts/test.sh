#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests and
# the end-to-end tests of ferrox.exe under Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
ferrox_setup
cd "$FERROX_ROOT"
ctest --preset linux "$@"
