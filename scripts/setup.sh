# Shared set-up for the README's commands: installs the Debian packages that
# are missing and builds both trees (the Windows program first, since the
# Linux tests run it). Source it; it defines ferrox_setup.

FERROX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ferrox_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

ferrox_install_packages() {
  local wanted missing=()
  mapfile -t wanted < <(grep -v -e '^#' -e '^[[:space:]]*$' "$FERROX_ROOT/scripts/packages.txt")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  ferrox_as_root apt-get update -q
  ferrox_as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}

ferrox_build() {
  local preset
  for preset in windows linux; do
    (cd "$FERROX_ROOT" && cmake --preset "$preset" >/dev/null &&
      cmake --build --preset "$preset") || return 1
  done
}

ferrox_setup() {
  ferrox_install_packages && ferrox_build
}
