#!/usr/bin/env bash
# Debian's own checks on the package: no error and no warning, but for the
# ones below, which hold for a package made outside Debian's archive.
#   deb_lintian_test.sh DEB
#
# initial-upload-closes-no-bugs: the first changelog entry of a package new
# to Debian closes its "intent to package" bug; this one is not uploaded to
# Debian, so there is no such bug to close.
set -uo pipefail
deb=$1
accepted=initial-upload-closes-no-bugs

# Lintian grumbles when run as root, as CI does; that is no finding.
lintian --fail-on error,warning --suppress-tags "$accepted" "$deb" 2>&1 |
  grep -v '^running with root privileges is not recommended!$'
status=${PIPESTATUS[0]}
[ "$status" = 0 ] && echo "ok: lintian finds no error or warning in $(basename "$deb") (accepted: $accepted)"
exit "$status"
