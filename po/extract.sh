#!/bin/bash
# Writes the texts marked for the catalogue (Tr and TrLater in the core and
# both frames) as a gettext template on stdout, with xgettext. Updating a
# language after a change to the texts:
#   bash po/extract.sh > /tmp/ferrox.pot && msgmerge --update po/de.po /tmp/ferrox.pot
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
find language panel station throttle web console qt win32 -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
  LC_ALL=C.UTF-8 xgettext --files-from=- --output=- --language=C++ --from-code=UTF-8 --qt \
    --keyword= --keyword=Tr --keyword=TrLater --package-name=Ferrox --sort-output \
    --no-location
