#!/usr/bin/env bash
# The zip of a Windows tree: exactly ferrox.exe, README.txt and LICENSE.txt;
# the program is the tree's own, for the zip's Windows (64- or 32-bit), and
# imports only DLLs that every Windows has; the texts have Windows line ends.
#   zip_test.sh ZIP FLAVOUR VERSION BUILT_EXE LICENSE OBJDUMP
# FLAVOUR is win64 or win32.
set -uo pipefail
zip=$1 flavour=$2 version=$3 built_exe=$4 licence=$5 objdump=$6
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
if [ "$listing" != "LICENSE.txt README.txt ferrox.exe " ]; then
  fail "$zip holds: $listing(expected LICENSE.txt README.txt ferrox.exe, no folders)"
fi
unzip -q "$zip" -d "$work" || { fail "cannot unpack $zip"; exit 1; }
exe=$work/ferrox.exe

case $flavour in
  win64) format=pei-x86-64 bits=64-bit ;;
  win32) format=pei-i386 bits=32-bit ;;
  *) fail "unknown flavour $flavour"; exit 1 ;;
esac
[ -x "$objdump" ] || { fail "no objdump for Windows programs ('$objdump'): install binutils-mingw-w64"; exit 1; }
got_format=$("$objdump" -f "$exe" | sed -n 's/.*file format //p')
[ "$got_format" = "$format" ] || fail "ferrox.exe is $got_format, expected $format for $flavour"
cmp -s "$exe" "$built_exe" || fail "ferrox.exe in the zip is not the tree's $built_exe"

# Windows' own DLLs; anything else (libstdc++-6.dll, libgcc_s_*.dll,
# libwinpthread-1.dll, a Qt DLL) would have to travel beside ferrox.exe.
system_dlls=(advapi32.dll comctl32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll
  ole32.dll oleaut32.dll shell32.dll shlwapi.dll ucrtbase.dll user32.dll uxtheme.dll version.dll
  winmm.dll ws2_32.dll)
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "objdump found no imported DLL in ferrox.exe"
for dll in $imports; do
  case $dll in
    api-ms-win-*) ;;
    *) [[ " ${system_dlls[*]} " == *" $dll "* ]] || fail "ferrox.exe imports $dll, which is not a DLL of Windows" ;;
  esac
done
echo "ferrox.exe ($got_format) imports:" $imports

# Line ends: CR LF on every line, and nothing else changed in the licence.
for text in README.txt LICENSE.txt; do
  lines=$(wc -l < "$work/$text")
  crlf=$(grep -c $'\r$' "$work/$text")
  [ "$lines" -gt 0 ] && [ "$crlf" = "$lines" ] ||
    fail "$text: $crlf of $lines lines end with CR LF"
done
tr -d '\r' < "$work/LICENSE.txt" | cmp -s - "$licence" || fail "LICENSE.txt is not the text of $licence"

title=$(head -n 1 "$work/README.txt" | tr -d '\r')
[ "$title" = "Ferrox $version for Windows ($bits)" ] ||
  fail "README.txt begins '$title', expected 'Ferrox $version for Windows ($bits)'"

[ "$failures" = 0 ] && echo "ok: $(basename "$zip")"
[ "$failures" = 0 ]
