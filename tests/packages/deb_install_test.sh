#!/usr/bin/env bash
# The Debian package on this machine: dpkg installs it without taking over
# any file that is already there, the installed programs run from /usr/bin
# (ferrox --version; ferrox-sim decodes Go and Stop written to its device at
# 2400 8N2), man finds ferrox's page in English and in German, and dpkg -r
# then -P leave nothing of it behind.
#   deb_install_test.sh DEB VERSION [EMULATOR]
# EMULATOR runs the installed programs when they are built for another
# processor (qemu-user for the arm64 package). Needs root; skips (exit 77)
# when not root, when dpkg does not take the package's architecture, or
# when a ferrox package is installed already (the test would replace and
# then remove it).
set -uo pipefail
deb=$1 version=$2
run=("${@:3}")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing a package needs root (run the tests as root, as CI does)"
  exit 77
fi

# One installing test on the machine at a time, whichever build it runs from.
exec 9>/tmp/ferrox-package-test.lock
flock -w 240 9 || { fail "another package test held its lock for 4 minutes"; exit 1; }

arch=$(dpkg-deb -f "$deb" Architecture)
if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  echo "SKIPPED: dpkg on this machine takes no $arch packages (dpkg --add-architecture $arch," \
       "and the $arch libraries that the package depends on)"
  exit 77
fi

installed=$(dpkg-query -W -f '${db:Status-Status} ${Version}' ferrox 2>/dev/null)
if [[ $installed == installed* ]]; then
  echo "SKIPPED: ferrox ${installed#installed } is installed on this machine; the test would" \
       "replace and remove it (dpkg -P ferrox, then run the test again)"
  exit 77
fi

# dpkg waits for no one: apt or another dpkg may hold its lock for a while
# (up to 2 minutes here).
dpkg_retrying() {
  local attempt output
  for attempt in $(seq 24); do
    output=$(dpkg "$@" 2>&1) && { echo "$output"; return 0; }
    grep -q "lock" <<<"$output" || { echo "$output"; return 1; }
    sleep 5
  done
  echo "$output"
  return 1
}

work=$(mktemp -d)
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  # A failed run must not leave the package on the machine.
  if dpkg-query -W -f '${db:Status-Status}' ferrox 2>/dev/null | grep -qv '^not-installed$'; then
    dpkg_retrying -P ferrox >/dev/null || echo "could not purge ferrox: dpkg -P ferrox by hand"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The package must not overwrite anything: none of its files may exist yet.
while read -r path; do
  if [ -e "/$path" ] || [ -L "/$path" ]; then
    owner=$(dpkg -S "/$path" 2>/dev/null | cut -d: -f1)
    fail "/$path exists before the install (${owner:-no package}'s); the package would overwrite it"
  fi
done < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }')
[ "$failures" = 0 ] || exit 1

dpkg_retrying -i "$deb" || { fail "dpkg -i $deb"; exit 1; }
status=$(dpkg-query -W -f '${db:Status-Abbrev}' ferrox)
[ "$status" = "ii " ] || fail "dpkg status of ferrox after the install: '$status'"

got=$("${run[@]}" /usr/bin/ferrox --version 2>&1)
[ "$got" = "ferrox $version" ] || fail "/usr/bin/ferrox --version printed '$got', expected 'ferrox $version'"
got=$("${run[@]}" /usr/bin/ferrox-sim --version 2>&1)
[ "$got" = "ferrox-sim $version" ] || fail "/usr/bin/ferrox-sim --version printed '$got'"

# The manual page where man finds it, in English and for a German reader.
for language in en de; do
  expected=/usr/share/man/man1/ferrox.1.gz
  [ "$language" = de ] && expected=/usr/share/man/de/man1/ferrox.1.gz
  got=$(man -w -L "$language" ferrox 2>&1)
  [ "$got" = "$expected" ] || fail "man -w -L $language ferrox finds '$got', expected $expected"
done

# A short round trip through the installed simulator, as the panel does
# it: open the device, set 2400 8N2 raw, Go (96), Stop (97), close.
wait_for_line() {  # FILE LINE: up to 10 s
  local i
  for i in $(seq 100); do
    grep -qxF -- "$2" "$1" && return 0
    sleep 0.1
  done
  return 1
}
link=$work/com1
"${run[@]}" /usr/bin/ferrox-sim --link "$link" --log "$work/sim.jsonl" >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
for i in $(seq 100); do [ -L "$link" ] && grep -q '^link ' "$work/sim.out" && break; sleep 0.1; done
if [ -L "$link" ] && exec 3<>"$link"; then
  stty 2400 cs8 -parenb cstopb raw -echo <&3 || fail "stty on $link"
  printf '\140' >&3
  wait_for_line "$work/sim.out" "power on (Go)" || fail "ferrox-sim did not report Go"
  printf '\141' >&3
  wait_for_line "$work/sim.out" "power off (Stop)" || fail "ferrox-sim did not report Stop"
  exec 3>&-
  wait_for_line "$work/sim.out" "port closed" || fail "ferrox-sim did not see the port close"
else
  fail "ferrox-sim made no link at $link"
fi
kill -TERM "$sim"
wait "$sim"
code=$?
sim=
[ "$code" = 0 ] || fail "ferrox-sim ended with $code after SIGTERM"
# The plain-words lines in order: the line as set, Go, Stop, and the
# railway's state at the end; the log's commands likewise, with no flag.
said=$(grep -xE 'line 2400 8N2|power on \(Go\)|power off \(Stop\)|railway: power (on|off)' "$work/sim.out")
[ "$said" = $'line 2400 8N2\npower on (Go)\npower off (Stop)\nrailway: power off' ] ||
  fail "ferrox-sim said, in this order: $(tr '\n' '|' <<<"$said")"
commands=$(grep -vE '"kind":"(line|port)"' "$work/sim.jsonl" | grep -oE '"kind":"[a-z_]+"|"flag"' | tr '\n' ' ')
[ "$commands" = '"kind":"go" "kind":"stop" ' ] || fail "ferrox-sim's log holds the commands: $commands"
if [ "$failures" != 0 ]; then
  echo "ferrox-sim's output:"; sed 's/^/    /' "$work/sim.out" "$work/sim.err"
fi

# Removal: everything it installed goes with dpkg -r (it has no
# configuration files to keep); a directory may stay only while another
# package owns it or holds something in it.
mapfile -t owned < <(dpkg -L ferrox)
dpkg_retrying -r ferrox >/dev/null || fail "dpkg -r ferrox"
for path in "${owned[@]}"; do
  [ "$path" = "/." ] && continue
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    if [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1; then
      fail "dpkg -r left the empty directory $path"
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    fail "dpkg -r left $path"
  fi
done
dpkg_retrying -P ferrox >/dev/null || fail "dpkg -P ferrox"
status=$(dpkg-query -W -f '${db:Status-Status}' ferrox 2>/dev/null)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg still knows ferrox after -P: $status"

[ "$failures" = 0 ] && echo "ok: $(basename "$deb") installed, ran, removed (${#owned[@]} paths)"
[ "$failures" = 0 ]
