#!/usr/bin/env bash
# Runs the Ferrox panel, driving the simulated command station on COM1, or
# real serial devices.
#
#   bash scripts/run.sh [--wine] [--port COMn=DEVICE]... [--sim COMn]... [--tour]
#                       [--withrottle[=PORT]] [--p50x]
#
#   --wine              run ferrox.exe under Wine instead of the native panel.
#   --port COMn=DEVICE  COMn (COM1 to COM4) is the serial device DEVICE (e.g.
#                       /dev/ttyUSB0) instead of the simulator or nothing.
#   --sim COMn          a simulated command station on COMn too (COM1 has one
#                       unless --port gives it a device).
#   --tour              play the short tour on a virtual display even when a
#                       display is available.
#   --withrottle[=PORT] serve phone throttles on TCP port PORT (12090).
#   --p50x              the native panel speaks P50X (--protocol p50x) and
#                       the simulators answer it (ferrox-sim --p50x); the
#                       tour then turns the box's knob too.
#
# With --withrottle and a display, phones on the local network drive too:
# the address they should use is printed. The tour (without a display)
# binds the server to 127.0.0.1 only, announces nothing, and has a built-in
# test client drive address 1 after Start / Initialize, its lines printed.
#
# With a display, you drive the panel; the terminal shows, in plain words,
# what each simulated command station receives, and the state of the
# railway once the panel is closed. Without one (or with --tour), the panel
# runs on a virtual display and a short tour plays: Start / Initialize,
# speed up, light, F1, direction, Stop!, Exit; then what the command
# station received is printed, a screenshot saved, and the program ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

usage() { echo "usage:" >&2; sed -n '5,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2; }
bad_argument() {
  echo "run.sh: $1" >&2
  usage
  exit 2
}

declare -A devices=() simulated=([1]=1)
tour=0
wine_run=0
throttle_port=""
p50x=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port)
      [ $# -ge 2 ] || bad_argument "--port needs a value: --port COMn=DEVICE, n from 1 to 4"
      [[ "$2" =~ ^COM([0-9]+)=(.+)$ ]] ||
        bad_argument "--port $2: expected COMn=DEVICE, e.g. --port COM1=/dev/ttyUSB0"
      [[ "${BASH_REMATCH[1]}" =~ ^[1-4]$ ]] ||
        bad_argument "--port $2: the port must be COM1, COM2, COM3 or COM4"
      devices[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
      unset "simulated[${BASH_REMATCH[1]}]"
      shift 2 ;;
    --sim)
      [ $# -ge 2 ] || bad_argument "--sim needs a value: --sim COMn, n from 1 to 4"
      [[ "$2" =~ ^COM[1-4]$ ]] || bad_argument "--sim $2: the port must be COM1, COM2, COM3 or COM4"
      n=${2#COM}
      simulated[$n]=1
      unset "devices[$n]"
      shift 2 ;;
    --tour) tour=1; shift ;;
    --p50x) p50x=1; shift ;;
    --wine) wine_run=1; shift ;;
    --withrottle) throttle_port=12090; shift ;;
    --withrottle=*)
      [[ "${1#*=}" =~ ^[0-9]{1,5}$ ]] && [ "${1#*=}" -ge 1 ] && [ "${1#*=}" -le 65535 ] ||
        bad_argument "$1: the port must be a number from 1 to 65535, e.g. --withrottle=12090"
      throttle_port=$((10#${1#*=}))
      shift ;;
    -h | --help) usage; exit 0 ;;
    *) bad_argument "unknown argument '$1'" ;;
  esac
done
[ "$p50x" = 1 ] && [ "$wine_run" = 1 ] &&
  bad_argument "--p50x: ferrox.exe speaks P50 only so far; drop --wine for the native panel"
for n in "${!devices[@]}"; do
  [ -c "${devices[$n]}" ] || { echo "run.sh: COM$n: ${devices[$n]} is not a serial device" >&2; exit 1; }
done

ferrox_setup
build=$FERROX_ROOT/build
work=$build/run
simulator=$build/linux/sim/ferrox-sim
mkdir -p "$work"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/xdg-runtime}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

if [ "$tour" = 0 ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  interactive=1
else
  interactive=0
fi

# Where COMn's link lives: the Wine prefix names COMn as $prefix/comN.pty;
# the native panel takes FERROX_COMn.
if [ "$wine_run" = 1 ]; then
  prefix=$work/prefix
  bash "$FERROX_ROOT/scripts/wine_prefix.sh" "$prefix"
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  links=$prefix
else
  links=$work
fi

sims=() others=() tails=()
stop_simulators() {
  # The simulators end on SIGTERM with the state of the railway; their
  # followers (tail --pid) print it and end after them.
  [ ${#sims[@]} -gt 0 ] && kill "${sims[@]}" 2>/dev/null || true
  for pid in "${sims[@]}" "${tails[@]}"; do wait "$pid" 2>/dev/null || true; done
  sims=() tails=()
}
cleanup() {
  # The driver ends at the end of its input.
  [ -n "${DRIVER_PID:-}" ] && { exec {DRIVER[1]}>&- 2>/dev/null || true; kill "$DRIVER_PID" 2>/dev/null || true; }
  [ "$wine_run" = 1 ] && { wineserver -k >/dev/null 2>&1 || true; }
  stop_simulators
  [ ${#others[@]} -gt 0 ] && kill "${others[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

native_ports=()
for n in 1 2 3 4; do
  link=$links/com$n.pty
  rm -f "$link"
  if [ -n "${devices[$n]:-}" ]; then
    if [ "$wine_run" = 1 ]; then ln -s "${devices[$n]}" "$link"; fi
    native_ports+=(--port "COM$n=${devices[$n]}")
    echo "COM$n: ${devices[$n]}"
  elif [ -n "${simulated[$n]:-}" ]; then
    out=$work/sim-com$n.out
    sim_options=()
    # The box's knob and keys: operator lines written to its FIFO.
    [ "$p50x" = 1 ] && sim_options=(--p50x --control "$work/box-com$n")
    "$simulator" --link "$link" --log "$work/sim-com$n.jsonl" "${sim_options[@]}" >"$out" 2>&1 &
    sims+=($!)
    until [ -L "$link" ]; do
      kill -0 "${sims[-1]}" 2>/dev/null || { cat "$out" >&2; exit 1; }
      sleep 0.05
    done
    [ "$wine_run" = 1 ] || native_ports+=(--port "COM$n=$link")
    echo "COM$n: simulated command station on $(readlink "$link")"
    [ "$p50x" = 1 ] && echo "COM$n: the box's knob and keys: echo 'loco 3 speed 50' > $work/box-com$n"
    if [ "$interactive" = 1 ]; then
      tail -n +3 -f --pid="${sims[-1]}" "$out" | sed -u "s/^/[COM$n] /" &
      tails+=($!)
    fi
  fi
done

# The phone server's options: every interface and announced when a person
# drives; 127.0.0.1 only and unannounced for the tour.
phone_options=()
if [ -n "$throttle_port" ]; then
  if [ "$interactive" = 1 ]; then
    phone_options=(--withrottle="$throttle_port")
    address=$(hostname -I 2>/dev/null | awk '{ print $1 }')
    [ -n "$address" ] || address="this computer's address"
    echo "Phones: connect to $address port $throttle_port" \
         "(or pick Ferrox from the phone's list of servers)."
  else
    phone_options=(--withrottle="$throttle_port" --listen 127.0.0.1 --no-announce)
    echo "Phones: the tour's test client connects to 127.0.0.1 port $throttle_port."
  fi
fi

# Said each time: the panel would otherwise take the command set it stored
# at its last run.
protocol_options=(--protocol p50)
[ "$p50x" = 1 ] && protocol_options=(--protocol p50x)

# Starts the panel in the background; its process id lands in panel_pid.
start_panel() {
  if [ "$wine_run" = 1 ]; then
    wine "$build/windows/win32/ferrox.exe" "${phone_options[@]}" &
  else
    "$build/linux/qt/ferrox" "${native_ports[@]}" "${phone_options[@]}" "${protocol_options[@]}" "$@" &
  fi
  panel_pid=$!
}

if [ "$interactive" = 1 ]; then
  echo "Ferrox is starting on $DISPLAY; close the panel to end."
  start_panel
  wait "$panel_pid" || true
  echo
  stop_simulators
  exit 0
fi

# No display: a virtual one, and the tour. It writes its number once it
# takes clients; a number left from an earlier run must not be read.
rm -f "$work/display"
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
others+=($!)
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"
until xdpyinfo >/dev/null 2>&1; do sleep 0.05; done

if [ "$wine_run" = 1 ]; then
  wineserver -p >/dev/null 2>&1
  start_panel
  coproc DRIVER { wine "$build/windows/tests/e2e/e2e_driver.exe" 2>"$work/driver.err"; }
else
  # The native panel under a window manager, as on a desktop; the driver
  # asks the panel about its widgets through the tests' probe.
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  others+=($!)
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.05; done
  probe=$work/probe.sock
  rm -f "$probe"
  export QT_PLUGIN_PATH=$build/linux/tests/e2e/qtplugins QT_QPA_GENERIC_PLUGINS=ferroxprobe
  export FERROX_PROBE_SOCKET=$probe
  start_panel
  unset QT_PLUGIN_PATH QT_QPA_GENERIC_PLUGINS
  coproc DRIVER { "$build/linux/tests/e2e/ferrox_xdriver" 2>"$work/driver.err"; }
fi
others+=("$panel_pid")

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
if [ -n "$throttle_port" ]; then
  echo "  a phone drives address 1 (the panel follows):"
  python3 "$FERROX_ROOT/scripts/phone_tour.py" "$throttle_port" | sed 's/^/  /'
fi
step "speed up: 3 steps"   focusslider
drive key right right right
step "light (Function)"    click 1009
step "F1"                  click 1004
step "change direction"    click 1015
if [ "$p50x" = 1 ]; then
  # The box's own knob: the panel follows (address 1, speed 67 of 127 is
  # the panel's step 8), nothing is sent back.
  echo "  the box's knob turns address 1 to speed 67"
  echo "loco 1 speed 67" >"$work/box-com1"
  sleep 0.5
fi
step "Stop!"               click 1022
shot=$work/panel.png
window=$(xdotool search --onlyvisible --name '^Ferrox v\.1\.0b for the Intellibox$' | head -n 1)
import -frame -window "$window" "$shot"
step "Exit, answered OK"   click 1027
drive msgbox 10000 "Are you sure?"
drive answer 1 "Are you sure?"
wait "$panel_pid" || true
# Ending the simulators has them print the state of the railway.
stop_simulators

for n in 1 2 3 4; do
  [ -n "${simulated[$n]:-}" ] || continue
  echo
  echo "What the command station on COM$n received:"
  grep -v -e '^device ' -e '^link ' "$work/sim-com$n.out" | sed 's/^/  /'
done
echo
echo "Screenshot of the panel: $shot"
