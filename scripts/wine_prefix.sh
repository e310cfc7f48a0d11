#!/usr/bin/env bash
# Makes a Wine prefix in which ferrox.exe behaves as on Windows, for the
# end-to-end tests and for running the program by hand:
#   scripts/wine_prefix.sh [--dpi N] DIR
# - Wine draws the window frames itself (no window manager needed, and no
#   2-second stall whenever a top-level window is hidden);
# - Wine's own fonts are linked into the prefix (otherwise "MS Sans Serif"
#   falls back to another face and every dialog unit is off), Arial and
#   Arial Black map to installed faces;
# - COM1..COM4 are listed in the Ports key as ../com1.pty .. ../com4.pty, i.e.
#   DIR/com1.pty .. DIR/com4.pty: a link made there (by ferrox-sim --link)
#   is the port. Wine re-creates the dosdevices/comN links from this key each
#   time its server starts; without the key COM1 would be the machine's own
#   /dev/ttyS0.
# - --dpi N sets the screen resolution that Wine reports (default: Wine's 96).
# Idempotent: an existing prefix made with the same options is left as it is;
# one made with other options is rebuilt. Concurrent calls for one DIR are
# serialised with a lock. The prefix is built beside DIR and moved into place,
# so DIR is either complete or absent. A copy of DIR (cp -a) is a working
# prefix of its own.
set -euo pipefail

usage() {
  echo "usage: $0 [--dpi N] DIR" >&2
  exit 2
}

dpi=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi)
      [ $# -ge 2 ] || usage
      dpi="$2"
      [[ "$dpi" =~ ^[1-9][0-9]*$ ]] || usage
      shift 2
      ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage

for tool in wine wineboot wineserver; do
  command -v "$tool" >/dev/null || {
    echo "$0: $tool not found; install the packages of scripts/packages.txt" >&2
    exit 1
  }
done

mkdir -p "$(dirname "$1")"
dir="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
wine_fonts=/usr/share/wine/fonts
stamp_name=.ferrox-prefix
stamp="version 2 $(WINEDEBUG=-all wine --version 2>/dev/null) dpi=${dpi:-default}"
# A prefix made without Wine's 32-bit side (wine32) has no 32-bit system
# folder (syswow64) and cannot run 32-bit programs once wine32 is there.
if [ -x /usr/lib/wine/wine ]; then stamp="$stamp 32-bit"; fi

[ -d "$wine_fonts" ] && [ -n "$(ls -A "$wine_fonts")" ] || {
  echo "$0: $wine_fonts is empty; install fonts-wine" >&2
  exit 1
}

exec 9>"$dir.lock"
flock 9

if [ -d "$dir" ] && [ "$(cat "$dir/$stamp_name" 2>/dev/null)" = "$stamp" ]; then
  exit 0
fi

work="$dir.new.$$"
rm -rf "$work"
trap 'WINEPREFIX="$work" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

export WINEPREFIX="$work" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# With DISPLAY set, wineboot would open windows; without it, it only builds.
(unset DISPLAY WAYLAND_DISPLAY; wineboot -i) >"$work.boot.log" 2>&1 || {
  echo "$0: wineboot failed:" >&2
  cat "$work.boot.log" >&2
  rm -f "$work.boot.log"
  exit 1
}
rm -f "$work.boot.log"

ln -sf "$wine_fonts"/* "$work/drive_c/windows/Fonts/"

reg="$work/drive_c/ferrox-prefix.reg"
{
  echo 'REGEDIT4'
  echo
  echo '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]'
  echo '"Managed"="N"'
  echo
  echo '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]'
  echo '"Arial"="Liberation Sans"'
  echo '"Arial Black"="DejaVu Sans"'
  echo
  echo '[HKEY_LOCAL_MACHINE\Software\Wine\Ports]'
  for n in 1 2 3 4; do
    echo "\"COM$n\"=\"../com$n.pty\""
  done
  if [ -n "$dpi" ]; then
    echo
    echo '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts]'
    printf '"LogPixels"=dword:%08x\n' "$dpi"
  fi
} >"$reg"
(unset DISPLAY WAYLAND_DISPLAY; wine regedit /S 'C:\ferrox-prefix.reg') >/dev/null 2>&1
rm -f "$reg"
# Ending the server writes the registry out to the prefix's files.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true

grep -q '"Managed"="N"' "$work/user.reg" && grep -q '"COM4"="../com4.pty"' "$work/system.reg" || {
  echo "$0: the registry settings did not reach $work" >&2
  exit 1
}

# The boot gave the machine's own /dev/ttyS0 the name COM1; the server
# re-creates the links from the Ports key when a session starts, and until
# then no program of this prefix should find a real serial port.
rm -f "$work"/dosdevices/com[0-9]*
# Debian's Wine notes here the folder in /tmp where this prefix's server
# listens; each copy of the prefix is to choose its own.
rm -f "$work/wineserver"

echo "$stamp" >"$work/$stamp_name"
rm -rf "$dir"
mv "$work" "$dir"
trap - EXIT
