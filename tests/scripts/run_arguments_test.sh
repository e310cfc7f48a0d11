#!/usr/bin/env bash
# run.sh refuses a bad argument before it installs or builds anything: it
# names the argument and what is allowed, shows the usage, and ends with 2.
set -u
run=$1
failures=0

check() {
  local expected=$1
  shift
  local err code
  err=$(bash "$run" "$@" 2>&1 >/dev/null)
  code=$?
  if [ "$code" != 2 ] || [ "$(head -n 1 <<<"$err")" != "$expected" ] ||
     ! grep -q '^usage:' <<<"$err" || ! grep -q -- '--port COMn=DEVICE' <<<"$err"; then
    echo "FAIL: run.sh $* -> exit $code:"
    sed 's/^/    /' <<<"$err"
    failures=$((failures + 1))
  else
    echo "ok: run.sh $*"
  fi
}

check "run.sh: unknown argument '--bogus'" --bogus
check "run.sh: unknown argument 'COM1'" COM1
check "run.sh: --port COM9=/dev/ttyUSB0: the port must be COM1, COM2, COM3 or COM4" --port COM9=/dev/ttyUSB0
check "run.sh: --port /dev/ttyUSB0: expected COMn=DEVICE, e.g. --port COM1=/dev/ttyUSB0" --port /dev/ttyUSB0
check "run.sh: --port needs a value: --port COMn=DEVICE, n from 1 to 4" --port
check "run.sh: --sim COM0: the port must be COM1, COM2, COM3 or COM4" --sim COM0
check "run.sh: --sim needs a value: --sim COMn, n from 1 to 4" --wine --sim
for port in 0 65536 99999 -1 12a 012345678 ''; do
  check "run.sh: --withrottle=$port: the port must be a number from 1 to 65535, e.g. --withrottle=12090" \
    --withrottle="$port"
done
check "run.sh: unknown argument '12090'" --withrottle 12090
check "run.sh: unknown argument '--withrottle12090'" --withrottle12090
# The usage names the phone server's option.
usage=$(bash "$run" --bogus 2>&1 >/dev/null)
grep -q -- '--withrottle\[=PORT\]' <<<"$usage" || { echo "FAIL: the usage lacks --withrottle[=PORT]"; failures=$((failures + 1)); }

[ "$failures" = 0 ]
