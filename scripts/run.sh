#!/usr/bin/env bash
# Runs the Ferrox panel under Wine, driving the simulated command station on
# COM1, or real serial devices.
#
#   bash scripts/run.sh [--port COMn=DEVICE]... [--sim COMn]... [--tour]
#
#   --port COMn=DEVICE  COMn is the serial device DEVICE (e.g. /dev/ttyUSB0)
#                       instead of the simulator or nothing.
#   --sim COMn          a simulated command station on COMn too (COM1 has one
#                       unless --port gives it a device).
#   --tour              play the short tour on a virtual display even when a
#                       display is available.
#
# With a display, you drive the panel; the terminal shows, in plain words,
# what each simulated command station receives. Without one (or with
# --tour), the panel runs on a virtual display and a short tour plays:
# Start / Initialize, speed up, light, F1, direction, Stop!; then what the
# command station received is printed, a screenshot saved, and the program
# ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

usage() { sed -n '4,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; exit 2; }

declare -A devices=() simulated=([1]=1)
tour=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port)
      [[ "${2:-}" =~ ^COM([1-4])=(.+)$ ]] || usage
      devices[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
      unset "simulated[${BASH_REMATCH[1]}]"
      shift 2 ;;
    --sim)
      [[ "${2:-}" =~ ^COM([1-4])$ ]] || usage
      simulated[${BASH_REMATCH[1]}]=1
      unset "devices[${BASH_REMATCH[1]}]"
      shift 2 ;;
    --tour) tour=1; shift ;;
    *) usage ;;
  esac
done
for n in "${!devices[@]}"; do
  [ -c "${devices[$n]}" ] || { echo "COM$n: ${devices[$n]} is not a serial device" >&2; exit 1; }
done

ferrox_setup
build=$FERROX_ROOT/build
work=$build/run
prefix=$work/prefix
ferrox=$build/windows/win32/ferrox.exe
driver=$build/windows/tests/e2e/e2e_driver.exe
simulator=$build/linux/tools/ferrox-sim
mkdir -p "$work"
bash "$FERROX_ROOT/scripts/wine_prefix.sh" "$prefix"

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "$tour" = 0 ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  interactive=1
else
  interactive=0
fi

pids=()
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  # The simulators end on SIGTERM with a summary of the railway.
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The ports: the Wine prefix names COMn as $prefix/comN.pty.
for n in 1 2 3 4; do
  link=$prefix/com$n.pty
  rm -f "$link"
  if [ -n "${devices[$n]:-}" ]; then
    ln -s "${devices[$n]}" "$link"
    echo "COM$n: ${devices[$n]}"
  elif [ -n "${simulated[$n]:-}" ]; then
    out=$work/sim-com$n.out
    "$simulator" --link "$link" --log "$work/sim-com$n.jsonl" >"$out" 2>&1 &
    pids+=($!)
    until [ -L "$link" ]; do
      kill -0 "${pids[-1]}" 2>/dev/null || { cat "$out" >&2; exit 1; }
      sleep 0.05
    done
    echo "COM$n: simulated command station on $(readlink "$link")"
    if [ "$interactive" = 1 ]; then
      tail -n +3 -f "$out" | sed -u "s/^/[COM$n] /" &
      pids+=($!)
    fi
  fi
done

if [ "$interactive" = 1 ]; then
  echo "Ferrox is starting on $DISPLAY; close the panel to end."
  wine "$ferrox" || true
  exit 0
fi

# No display: a virtual one, and the tour.
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"
until xdpyinfo >/dev/null 2>&1; do sleep 0.05; done
wineserver -p >/dev/null 2>&1

wine "$ferrox" &
ferrox_pid=$!
coproc DRIVER { wine "$driver" 2>"$work/driver.err"; }

# Sends one command to the driver and waits for its answer.
drive() {
  local answer
  echo "$*" >&"${DRIVER[1]}"
  IFS= read -r -t 60 answer <&"${DRIVER[0]}" || { echo "no answer to: $*" >&2; return 1; }
  [[ "$answer" == ok* ]] || { echo "driver: $* -> $answer" >&2; return 1; }
}

echo "The tour, on the virtual display $DISPLAY:"
drive panel 60000
step() { echo "  $1"; shift; drive "$@"; }
step "Start / Initialize"  click 1026
step "speed up: 3 steps"   focusslider
drive key right right right
step "light (Function)"    click 1009
step "F1"                  click 1004
step "change direction"    click 1015
step "Stop!"               click 1022
shot=$work/panel.png
window=$(xdotool search --name '^Ferrox v\.1\.0b for the Intellibox$' | head -n 1)
import -window "$window" "$shot"
step "Exit, answered OK"   click 1027
drive msgbox 10000 "Are you sure?"
drive answer 1 "Are you sure?"
wait "$ferrox_pid" || true
# Ending the simulators has them print the state of the railway.
cleanup
pids=()

for n in 1 2 3 4; do
  [ -n "${simulated[$n]:-}" ] || continue
  echo
  echo "What the command station on COM$n received:"
  grep -v -e '^device ' -e '^link ' "$work/sim-com$n.out" | sed 's/^/  /'
done
echo
echo "Screenshot of the panel: $shot"
