#!/usr/bin/env bash
# Copies of the template Wine prefix share only the system files, which Wine
# never writes: a run that wrote through a shared registry or user file would
# change the template under every later run.
#
#   wine_prefix_copy_test.sh PREFIX_SCRIPT TEMPLATE WORK_DIR
set -euo pipefail

[ $# -eq 3 ] || { sed -n '6p' "$0" | sed 's/^# */usage: /' >&2; exit 2; }
script=$1 template=$(realpath -m "$2") work=$(realpath -m "$3")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
inode() { stat -c %i "$1"; }

rm -rf "$work"
mkdir -p "$work"
bash "$script" "$template"
registry_before=$(sha256sum "$template/system.reg" "$template/user.reg")

# A copy at Wine's own resolution, and one from a template at 120 dots per
# inch made from the first.
bash "$script" --copy-to "$work/copy" "$template"
bash "$script" --dpi 120 --base "$template" --copy-to "$work/copy-120" "$work/template-120"

dll=drive_c/windows/system32/kernel32.dll
[ -f "$template/$dll" ] || fail "the template has no $dll"
for prefix in copy template-120 copy-120; do
  [ "$(inode "$work/$prefix/$dll")" = "$(inode "$template/$dll")" ] ||
    fail "$prefix/$dll is not the template's file"
  # Every file outside the system folders is the prefix's own.
  shared=$(cd "$work/$prefix" && find . -type f -links +1 \
             ! -path './drive_c/windows/system32/*' \
             ! -path './drive_c/windows/syswow64/*' \
             ! -path './drive_c/windows/winsxs/*' | head -n 3)
  [ -z "$shared" ] || fail "$prefix shares files that a session may write: $shared"
done

grep -q '"LogPixels"=dword:00000078' "$work/copy-120/system.reg" ||
  fail "the copy of the 120 dpi template does not report 120 dots per inch"
grep -q '"LogPixels"=dword:00000078' "$work/copy/system.reg" &&
  fail "the copy at Wine's own resolution reports 120 dots per inch"

# What a session writes stays in its copy.
echo '; written by a session' >>"$work/copy/user.reg"
[ "$(sha256sum "$template/system.reg" "$template/user.reg")" = "$registry_before" ] ||
  fail "the template's registry changed"

# A second copy to the same place replaces the first.
bash "$script" --copy-to "$work/copy" "$template"
grep -q 'written by a session' "$work/copy/user.reg" && fail "a new copy kept the old copy's registry"

# A copy never goes over the template it is made from.
if bash "$script" --copy-to "$template" "$template" 2>/dev/null; then fail "a copy over its own template was made"; fi
[ -f "$template/$dll" ] || fail "a copy over its own template removed it"

rm -rf "$work"
echo "PASS: copies share only the system files, and the 120 dpi copy reports 120 dots per inch"
