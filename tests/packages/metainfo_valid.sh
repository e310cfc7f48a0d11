#!/usr/bin/env bash
# AppStream's own reading of metainfo files, with nothing fetched: no error,
# no warning, and not even a pedantic hint (appstreamcli fails on warnings
# alone; --strict makes the infos count too, and the hints are read here).
#   metainfo_valid.sh FILE...
set -uo pipefail
failures=0
for file in "$@"; do
  said=$(appstreamcli validate --no-net --strict --pedantic "$file" 2>&1)
  status=$?
  echo "appstreamcli validate $file:"
  sed 's/^/    /' <<<"$said"
  if [ "$status" != 0 ] || grep -q '^[EWIP]: ' <<<"$said"; then
    echo "FAIL: appstreamcli finds fault with $file"
    failures=$((failures + 1))
  fi
done
[ "$failures" = 0 ]
