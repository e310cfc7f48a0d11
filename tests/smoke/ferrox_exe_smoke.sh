#!/usr/bin/env bash
# A smoke run of a ferrox.exe under Wine, on its own X server, with the
# simulated command station on COM1: Start / Initialize, one step up with
# the Right key on the slider, Change Direction, Exit answered with OK. The
# station must have received exactly Go, speed step 1 for address 1 and the
# direction change for address 1 (96, 1 1, 15 1), every command on a line
# set to 2400 baud 8N2, and the program must end with 0.
#
#   ferrox_exe_smoke.sh BITS WINDOWS_BUILD_DIR SIMULATOR TEMPLATE WORK_DIR
#
# BITS (32 or 64) is the width of the programs of the Windows build folder
# WINDOWS_BUILD_DIR, and so the side of Wine that runs them. The input
# driver, e2e_driver.exe, comes from the same folder: its hook DLL,
# e2e_fence.dll, loads only into a program of its own width. TEMPLATE is the
# Wine prefix that the run's own prefix is made from (scripts/wine_prefix.sh
# makes it when it is not there). WORK_DIR is emptied and receives the logs.
# Exit 77 (CTest: skipped) when this machine cannot run 32-bit x86 programs,
# which Wine's 32-bit side needs.
set -euo pipefail

[ $# -eq 5 ] || { sed -n '9p' "$0" | sed 's/^# */usage: /' >&2; exit 2; }
bits=$1
tree=$(realpath -m "$2") simulator=$(realpath -m "$3") template=$(realpath -m "$4") work=$(realpath -m "$5")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ferrox_exe=$tree/win32/ferrox.exe
driver_exe=$tree/tests/e2e/e2e_driver.exe

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case $bits in
  32) machine=014c preset=windows-x86 ;;
  64) machine=8664 preset=windows ;;
  *) fail "BITS must be 32 or 64, not '$bits'" ;;
esac
for f in "$ferrox_exe" "$driver_exe" "$(dirname "$driver_exe")/e2e_fence.dll" "$simulator"; do
  [ -f "$f" ] || fail "$f is missing: build it (cmake --build --preset $preset, or scripts/test.sh)"
done
# The machine field of the PE header, whose offset is at 0x3c.
pe_offset=$(od -An -tu4 -j 60 -N 4 "$ferrox_exe" | tr -d ' ')
got_machine=$(od -An -tx2 -j $((pe_offset + 4)) -N 2 "$ferrox_exe" | tr -d ' ')
[ "$got_machine" = "$machine" ] || fail "$ferrox_exe is not a $bits-bit program (PE machine $got_machine)"

if [ "$bits" = 32 ]; then
  if ! bash "$root/scripts/runs_x86_32.sh"; then
    echo "SKIPPED: this machine does not run 32-bit x86 programs (its kernel refuses them)," \
         "so Wine has no 32-bit side here to run the 32-bit ferrox.exe"
    exit 77
  fi
  # Debian's wine script takes this loader, when it is there, for every program.
  /usr/lib/wine/wine --version >/dev/null 2>&1 ||
    fail "Wine's 32-bit side is missing: install wine32:i386 (scripts/setup.sh does)"
fi

rm -rf "$work"
mkdir -p "$work"
bash "$root/scripts/wine_prefix.sh" --copy-to "$work/prefix" "$template"

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid="" sim_pid="" ferrox_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for pid in $ferrox_pid $sim_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
until xdpyinfo >/dev/null 2>&1; do sleep 0.05; done

wineserver -p >/dev/null 2>&1

# COM1 of the prefix is the link $WINEPREFIX/com1.pty (scripts/wine_prefix.sh).
"$simulator" --link "$WINEPREFIX/com1.pty" --log "$work/station.jsonl" --quiet >"$work/station.out" 2>&1 &
sim_pid=$!
for _ in $(seq 200); do [ -L "$WINEPREFIX/com1.pty" ] && break; sleep 0.05; done
[ -L "$WINEPREFIX/com1.pty" ] || fail "ferrox-sim made no link: $(cat "$work/station.out")"

(cd "$work" && exec wine "$ferrox_exe") >"$work/ferrox.out" 2>&1 &
ferrox_pid=$!
coproc DRIVER { cd "$work" && exec wine "$driver_exe" 2>"$work/driver.err"; }

# One command to the driver; its answer must be "ok ...".
drive() {
  local answer
  echo "$*" >&"${DRIVER[1]}"
  IFS= read -r -t 120 answer <&"${DRIVER[0]}" || fail "the driver gave no answer to '$*': $(cat "$work/driver.err")"
  [[ "$answer" == ok* ]] || fail "driver: '$*' -> $answer"
}
drive panel 60000
drive click 1026           # Start / Initialize
drive focusslider
drive key right            # one speed step up
drive click 1015           # Change Direction
drive click 1027           # Exit
drive msgbox 10000 Are you sure?
drive answer 1 Are you sure?

for _ in $(seq 600); do kill -0 "$ferrox_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$ferrox_pid" 2>/dev/null && fail "ferrox.exe did not end after Exit was answered with OK"
code=0
wait "$ferrox_pid" || code=$?
ferrox_pid=""
echo quit >&"${DRIVER[1]}"
[ "$code" = 0 ] || fail "ferrox.exe ended with $code, expected 0: $(cat "$work/ferrox.out")"

# The station writes its log as it goes; ending it closes the file.
kill "$sim_pid"
wait "$sim_pid" || true
sim_pid=""
python3 - "$work/station.jsonl" <<'EOF' || fail "the command station's log: $work/station.jsonl"
import json, sys

records = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
commands = [r for r in records if r["bytes"]]
received = [b for r in commands for b in r["bytes"]]
expected = [96, 1, 1, 15, 1]
ok = True
if received != expected:
    print(f"FAIL: the station received {received}, expected {expected}", file=sys.stderr)
    ok = False
for r in commands:
    if "flag" in r:
        print(f"FAIL: {r['kind']} {r['bytes']} came with {r['flag']} (line {r['line']})", file=sys.stderr)
        ok = False
sys.exit(0 if ok else 1)
EOF
echo "ok: the $bits-bit ferrox.exe sent Go, speed step 1 and the direction change for address 1, and ended with 0"
