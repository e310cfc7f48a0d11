#!/usr/bin/env bash
# Builds the trees and writes their packages into build/packages/:
#   windows      ferrox-<version>-win64.zip
#   windows-x86  ferrox-<version>-win32.zip
#   linux        ferrox_<package version>-1_amd64.deb
#   linux-arm64  ferrox_<package version>-1_arm64.deb
#
#   package.sh [TREE...]     (no TREE: every tree above that has a preset)
#
# Installs what is missing first, as setup.sh does. The packages are made in
# a folder of their own and replace build/packages/ together at the end: a
# run that fails leaves build/packages/ as it was; one that succeeds leaves
# the packages of this run there, and no others.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$FERROX_ROOT"

stop() {
  echo "package.sh: $*; build/packages/ is left as it was" >&2
  exit 1
}

all_trees=(windows windows-x86 linux linux-arm64)
mapfile -t presets < <(cmake --list-presets=configure | sed -n 's/^ *"\([^"]*\)".*/\1/p')
trees=()
for tree in "${all_trees[@]}"; do
  [[ " ${presets[*]} " == *" $tree "* ]] && trees+=("$tree")
done
if [ $# -gt 0 ]; then
  for tree in "$@"; do
    if [[ " ${trees[*]} " != *" $tree "* ]]; then
      echo "package.sh: no tree '$tree' to package; the trees: ${trees[*]}" >&2
      echo "usage: package.sh [TREE...]" >&2
      exit 2
    fi
  done
  trees=("$@")
fi

ferrox_install_packages --cross || stop "the Debian packages that the trees need could not be installed"

mkdir -p build
staging=$(mktemp -d build/packages.new.XXXXXX)
trap 'rm -rf "$staging"' EXIT
trap 'exit 130' INT TERM

start=$SECONDS
for tree in "${trees[@]}"; do
  echo "== $tree"
  cmake --preset "$tree" >/dev/null || stop "the $tree tree did not configure"
  cmake --build --preset "$tree" -j2 || stop "the $tree tree did not build"
  cpack --config "build/$tree/CPackConfig.cmake" -B "$staging/$tree" ||
    stop "CPack could not package the $tree tree"
done

# Only the packages, side by side; then the swap.
mkdir "$staging/packages"
find "$staging" -mindepth 2 -maxdepth 2 -type f \( -name '*.zip' -o -name '*.deb' \) \
  -exec mv -t "$staging/packages" {} +
made=$(find "$staging/packages" -type f | wc -l)
[ "$made" = "${#trees[@]}" ] || stop "$made packages from ${#trees[@]} trees"
if [ -d build/packages ]; then
  mv -T build/packages "$staging/previous"
fi
mv -T "$staging/packages" build/packages

echo "== build/packages/ (${trees[*]}: $((SECONDS - start)) s)"
ls -l build/packages/
