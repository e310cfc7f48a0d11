# Shared set-up for the README's commands: installs the Debian packages that
# are missing and builds the trees (the Windows programs first, since the
# Linux tests run them). Source it; it defines ferrox_setup (what running
# the panel needs) and ferrox_setup_all (every tree, the cross builds too).

FERROX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

ferrox_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The packages of a list (scripts/packages*.txt) that are not installed, one
# a line; with an architecture, as name:arch.
ferrox_missing_packages() {
  local list=$1 arch=${2:-} p
  grep -v -e '^#' -e '^[[:space:]]*$' "$FERROX_ROOT/scripts/$list" | while read -r p; do
    [ -n "$arch" ] && p=$p:$arch
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# Installs every missing package of this machine (packages.txt); with
# --cross also, through Debian's multiarch, the arm64 libraries of the
# linux-arm64 tree (packages-arm64.txt) and Wine's 32-bit side
# (packages-i386.txt), the latter only on a machine that runs 32-bit x86
# programs. The architectures are added first, so that one apt-get update
# serves all. A package that the registry does not offer is named, and
# nothing is installed.
ferrox_install_packages() {
  local missing=() arches=() unavailable=() p arch candidate
  mapfile -t missing < <(ferrox_missing_packages packages.txt)
  if [ "${1:-}" = --cross ]; then
    mapfile -t -O "${#missing[@]}" missing < <(ferrox_missing_packages packages-arm64.txt arm64)
    if bash "$FERROX_ROOT/scripts/runs_x86_32.sh"; then
      mapfile -t -O "${#missing[@]}" missing < <(ferrox_missing_packages packages-i386.txt i386)
    else
      echo "Note: this machine does not run 32-bit x86 programs, so Wine has no 32-bit side" \
           "here: the i386 packages are not installed and the smoke run of the 32-bit" \
           "ferrox.exe is skipped."
    fi
  fi
  [ ${#missing[@]} -eq 0 ] && return 0

  for p in "${missing[@]}"; do
    [[ $p == *:* ]] || continue
    arch=${p##*:}
    [[ " ${arches[*]} " == *" $arch "* ]] && continue
    arches+=("$arch")
    dpkg --print-foreign-architectures | grep -qx "$arch" || {
      echo "Adding the $arch architecture (multiarch)"
      ferrox_as_root dpkg --add-architecture "$arch"
    } || return 1
  done
  echo "Missing packages: ${missing[*]}"
  ferrox_as_root apt-get update -q || return 1
  for p in "${missing[@]}"; do
    candidate=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: //p')
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ] || unavailable+=("$p")
  done
  if [ ${#unavailable[@]} -gt 0 ]; then
    echo "setup.sh: not offered by the Debian package registry: ${unavailable[*]}." \
         "Nothing was installed." >&2
    return 1
  fi
  ferrox_as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds the trees of the given presets, in order.
ferrox_build() {
  local preset
  for preset in "$@"; do
    (cd "$FERROX_ROOT" && cmake --preset "$preset" >/dev/null &&
      cmake --build --preset "$preset") || return 1
  done
}

# The 64-bit Windows tree and the Linux tree: both programs and the tests.
ferrox_setup() {
  ferrox_install_packages && ferrox_build windows linux
}

# Every tree: also the 32-bit Windows program, the sanitizer tree
# (linux-asan) and the arm64 tree (Raspberry Pi OS) with its unit tests.
ferrox_setup_all() {
  ferrox_install_packages --cross && ferrox_build windows windows-x86 linux linux-asan linux-arm64
}
