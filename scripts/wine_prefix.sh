#!/usr/bin/env bash
# Makes a Wine prefix in which ferrox.exe behaves as on Windows, for the
# end-to-end tests and for running the program by hand:
#   scripts/wine_prefix.sh [--dpi N [--base BASE]] [--copy-to COPY] DIR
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
#   With --base BASE, DIR is made from the prefix BASE (made first, at 96,
#   when it is not there) rather than booted anew, and shares its system
#   files.
# - --copy-to COPY makes COPY, once DIR is there, a working prefix of its own
#   (what was at COPY goes). The system folders, which Wine only reads and
#   which are nearly all of a prefix's 1.3 GB, are hard links to DIR's; the
#   registry and everything else a session may write are copies.
# Idempotent: an existing prefix made with the same options is left as it is;
# one made with other options is rebuilt. Concurrent calls for one DIR are
# serialised with a lock. The prefix is built beside DIR and moved into place,
# so DIR is either complete or absent.
set -euo pipefail

usage() {
  echo "usage: $0 [--dpi N [--base BASE]] [--copy-to COPY] DIR" >&2
  exit 2
}

# copy_prefix FROM TO: TO becomes a prefix of its own, its system files hard
# links to FROM's (copies where the two folders are on different file
# systems).
copy_prefix() {
  local from=$1 to=$2
  rm -rf "$to"
  mkdir -p "$(dirname "$to")"
  if ! cp -a --link "$from" "$to" 2>/dev/null; then
    rm -rf "$to"
    cp -a "$from" "$to"
    return
  fi
  (cd "$to" && find . -type f \
     ! -path './drive_c/windows/system32/*' \
     ! -path './drive_c/windows/syswow64/*' \
     ! -path './drive_c/windows/winsxs/*' \
     -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f"; done' sh {} +)
}

dpi="" base="" copy=""
while [ $# -gt 0 ]; do
  case "$1" in
    --dpi)
      [ $# -ge 2 ] || usage
      dpi="$2"
      [[ "$dpi" =~ ^[1-9][0-9]*$ ]] || usage
      shift 2
      ;;
    --base | --copy-to)
      [ $# -ge 2 ] && [ -n "$2" ] || usage
      if [ "$1" = --base ]; then base="$2"; else copy="$2"; fi
      shift 2
      ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
[ -z "$base" ] || [ -n "$dpi" ] || usage

for tool in wine wineboot wineserver; do
  command -v "$tool" >/dev/null || {
    echo "$0: $tool not found; install the packages of scripts/packages.txt" >&2
    exit 1
  }
done

mkdir -p "$(dirname "$1")"
dir="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
# A copy goes where nothing else is: never over the template it is made from.
if [ -n "$copy" ]; then
  copy=$(realpath -m "$copy")
  case "$dir/" in "$copy"/*) echo "$0: --copy-to $copy would replace $dir" >&2; exit 2 ;; esac
  if [ -n "$base" ]; then
    case "$(realpath -m "$base")/" in "$copy"/*) echo "$0: --copy-to $copy would replace $base" >&2; exit 2 ;; esac
  fi
fi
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

if [ -n "$base" ]; then
  bash "$0" "$base"
  base="$(cd "$base" && pwd)"
fi

exec 9>"$dir.lock"
flock 9

if [ -d "$dir" ] && [ "$(cat "$dir/$stamp_name" 2>/dev/null)" = "$stamp" ]; then
  if [ -n "$copy" ]; then copy_prefix "$dir" "$copy"; fi
  exit 0
fi

work="$dir.new.$$"
rm -rf "$work"
trap 'WINEPREFIX="$work" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

export WINEPREFIX="$work" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "$base" ]; then
  copy_prefix "$base" "$work"
  rm -f "$work/$stamp_name"
else
  # With DISPLAY set, wineboot would open windows; without it, it only builds.
  (unset DISPLAY WAYLAND_DISPLAY; wineboot -i) >"$work.boot.log" 2>&1 || {
    echo "$0: wineboot failed:" >&2
    cat "$work.boot.log" >&2
    rm -f "$work.boot.log"
    exit 1
  }
  rm -f "$work.boot.log"
fi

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
if [ -n "$copy" ]; then copy_prefix "$dir" "$copy"; fi
