#!/usr/bin/env bash
# The Debian package as dpkg will see it: its control fields (the library
# dependencies found by dpkg-shlibdeps, not written by hand), no maintainer
# scripts, exactly the expected files with root as owner and Debian's modes,
# programs built for the package's architecture, a desktop entry whose
# program and icon are in the package, metainfo that AppStream takes and
# that names what the package holds, the desktop entry and the metainfo in
# German too, a German manual page, and a changelog whose last entry is
# this version.
#   deb_contents_test.sh DEB VERSION ARCH DOCS   (VERSION with the revision)
# DOCS is the source tree's docs/, where the metainfo's screenshots are.
set -uo pipefail
deb=$1 version=$2 arch=$3 docs=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ferrox ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture), expected $arch"
for name in Maintainer Section Priority Homepage Description; do
  [ -n "$(field $name)" ] || fail "no $name field"
done
depends=$(field Depends)
echo "Depends: $depends"
# What dpkg-shlibdeps writes: each library's package with the least version
# that has the symbols the programs use.
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6httpserver6 libqt6websockets6 libqrencode4; do
  [[ ", $depends" == *", $library (>= "* ]] || fail "Depends lacks '$library (>= ...)'"
done

# No maintainer scripts: nothing is made at install time that dpkg would
# not know to remove.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed -n 's|^\./\(..*\)|\1|p' | sort | tr '\n' ' ')
[ "$control_files" = "control md5sums " ] || fail "control files: $control_files(expected control md5sums)"

# The files: type and mode, owner, path. Directories: rwxr-xr-x, root.
expected="-rwxr-xr-x root/root ./usr/bin/ferrox
-rwxr-xr-x root/root ./usr/bin/ferrox-sim
-rw-r--r-- root/root ./usr/lib/systemd/system/ferrox.service
-rw-r--r-- root/root ./usr/share/applications/ferrox.desktop
-rw-r--r-- root/root ./usr/share/doc/ferrox/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/ferrox/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/ferrox.png
-rw-r--r-- root/root ./usr/share/man/de/man1/ferrox.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/ferrox-sim.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/ferrox.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/org.example.ferrox.metainfo.xml"
listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
files=$(grep -v '^d' <<<"$listing" | sort -k3)
if [ "$files" != "$expected" ]; then
  fail "the package's files differ from the expected ones:"
  diff <(echo "$expected") <(echo "$files") | sed 's/^/    /'
fi
odd_dirs=$(grep '^d' <<<"$listing" | grep -v '^drwxr-xr-x root/root ')
[ -z "$odd_dirs" ] || fail "directories not rwxr-xr-x root/root: $odd_dirs"

dpkg-deb -x "$deb" "$work" || { fail "dpkg-deb cannot unpack $deb"; exit 1; }
case $arch in
  amd64) machine="Advanced Micro Devices X86-64" ;;
  arm64) machine="AArch64" ;;
  i386) machine="Intel 80386" ;;
  armhf) machine="ARM" ;;
  *) fail "no ELF machine known for $arch"; machine="?" ;;
esac
for program in ferrox ferrox-sim; do
  got=$(readelf -h "$work/usr/bin/$program" | sed -n 's/^ *Machine: *//p')
  [ "$got" = "$machine" ] || fail "usr/bin/$program is built for '$got', not $arch ($machine)"
done

desktop=$work/usr/share/applications/ferrox.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects ferrox.desktop"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$work/usr/bin/$exec_program" ] || fail "the desktop entry starts '$exec_program', not in usr/bin"
icon_file=$(find "$work/usr/share/icons/hicolor" -path "*/apps/$icon.png")
if [ -z "$icon_file" ]; then
  fail "the desktop entry's icon '$icon' is not in the package's hicolor theme"
else
  size=$(basename "$(dirname "$(dirname "$icon_file")")")
  file -b "$icon_file" | grep -q "^PNG image data, ${size/x/ x }," ||
    fail "$icon_file is not a $size PNG: $(file -b "$icon_file")"
fi

# The German desktop menu: every text of the entry has its German line, the
# descriptive ones in words of their own.
for key in Name GenericName Comment Keywords; do
  english=$(sed -n "s/^$key=//p" "$desktop")
  german=$(sed -n "s/^$key\[de\]=//p" "$desktop")
  if [ -z "$german" ]; then
    fail "the desktop entry has no $key[de] (packaging/po/de.po)"
  elif [ "$key" != Name ] && [ "$german" = "$english" ]; then
    fail "the desktop entry's $key[de] is the English '$english'"
  fi
done

# The metainfo as AppStream reads it (no warnings, no hints either; nothing
# fetched), and what it says against what the package holds.
metainfo=$work/usr/share/metainfo/org.example.ferrox.metainfo.xml
if [ ! -f "$metainfo" ]; then
  fail "the package has no metainfo $(basename "$metainfo")"
else
  bash "$(dirname "${BASH_SOURCE[0]}")/metainfo_valid.sh" "$metainfo" || fail "the package's metainfo is not valid"
  facts=$(python3 - "$metainfo" <<'EOF'
import sys
import xml.etree.ElementTree as tree
lang = "{http://www.w3.org/XML/1998/namespace}lang"
component = tree.parse(sys.argv[1]).getroot()
print("id", component.findtext("id"))
for launchable in component.findall("launchable[@type='desktop-id']"):
    print("launchable", launchable.text)
for binary in component.findall("provides/binary"):
    print("binary", binary.text)
print("homepage", component.findtext("url[@type='homepage']"))
for image in component.findall("screenshots/screenshot/image"):
    print("screenshot", image.text)
release = component.find("releases/release")
print("release", release.get("version") if release is not None else "")
# Each text once in English and once in German.
for path in ("name", "summary", "description/p", "screenshots/screenshot/caption"):
    texts = component.findall(path)
    english = sum(1 for text in texts if text.get(lang) is None)
    german = sum(1 for text in texts if text.get(lang) == "de")
    print("german", path, "ok" if english and german == english else f"{german} of {english}")
EOF
  )
  fact() { sed -n "s|^$1 ||p" <<<"$facts"; }
  [ "$(fact id).metainfo.xml" = "$(basename "$metainfo")" ] ||
    fail "the metainfo's id '$(fact id)' is not its file's name"
  [ "$(fact launchable)" = "$(basename "$desktop")" ] ||
    fail "the metainfo launches '$(fact launchable)', not the packaged $(basename "$desktop")"
  provided=$(fact binary | sort | paste -sd ' ')
  packaged=$(ls "$work/usr/bin" | sort | paste -sd ' ')
  [ "$provided" = "$packaged" ] || fail "the metainfo provides the programs $provided; the package has $packaged"
  [ "$(fact homepage)" = "$(field Homepage)" ] ||
    fail "the metainfo's home page '$(fact homepage)' is not the package's $(field Homepage)"
  screenshots=$(fact screenshot)
  [ -n "$screenshots" ] || fail "the metainfo shows no screenshot"
  while read -r url; do
    [ -z "$url" ] && continue
    [[ $url == "$(field Homepage)docs/"*.png ]] && [ -f "$docs/${url##*/docs/}" ] ||
      fail "the screenshot $url is not a PNG of docs/ on the home page"
  done <<<"$screenshots"
  [ "$(fact release)" = "${version%-*}" ] ||
    fail "the metainfo's newest release is '$(fact release)', not ${version%-*} (packaging/changelog)"
  while read -r path state; do
    [ "$state" = ok ] || fail "the metainfo's $path: $state in German (packaging/po/de.po)"
  done < <(fact german)
fi

# The German manual page, where man -L de finds it.
zcat "$work/usr/share/man/de/man1/ferrox.1.gz" | grep -q '^\.SH BEZEICHNUNG$' ||
  fail "usr/share/man/de/man1/ferrox.1.gz has no German NAME section (BEZEICHNUNG)"

# The headless phone server's unit: shipped, not enabled (no maintainer
# scripts, checked above, and nothing under etc/), run by an unprivileged
# user in the serial ports' group, with its device and port adjustable.
unit=$work/usr/lib/systemd/system/ferrox.service
[ -z "$(find "$work" -path "$work/etc/*" -print -quit 2>/dev/null)" ] ||
  fail "the package puts files under /etc: $(find "$work/etc" | tr '\n' ' ')"
unit_value() { sed -n "s/^$1=//p" "$unit"; }
exec_start=$(unit_value ExecStart)
[[ $exec_start == "/usr/bin/ferrox --headless --withrottle="*" --port COM1="* ]] ||
  fail "the unit starts '$exec_start', not the headless phone server on COM1"
[ -x "$work${exec_start%% *}" ] || fail "the unit's program ${exec_start%% *} is not in the package"
[ "$(unit_value DynamicUser)" = yes ] || [ -n "$(unit_value User)" ] || fail "the unit runs as root"
[ "$(unit_value User)" != root ] || fail "the unit runs as root"
[ "$(unit_value SupplementaryGroups)" = dialout ] || fail "the unit's user is not in the dialout group"
[ "$(unit_value NoNewPrivileges)" = yes ] || fail "the unit lets its program gain privileges"
[ "$(unit_value EnvironmentFile)" = -/etc/default/ferrox ] ||
  fail "the unit does not read its settings from /etc/default/ferrox"
[ "$(unit_value ExecReload)" = '/bin/kill -HUP $MAINPID' ] ||
  fail "systemctl reload does not send the server SIGHUP (the layout read again)"
[ "$(unit_value Environment | grep -c '^FERROX_LAYOUT=/etc/ferrox/layout.json$')" = 1 ] ||
  fail "the unit does not read its layout from /etc/ferrox/layout.json"
[[ $exec_start == *' $FERROX_WEB '* ]] && [ "$(unit_value Environment | grep -c '^FERROX_WEB=$')" = 1 ] ||
  fail "the unit's browser throttle is not off by default and switched on with FERROX_WEB"
[ "$(unit_value Environment | grep -c '^FERROX_WEB_CODE_FILE=/etc/ferrox/web-access-code$')" = 1 ] ||
  fail "the unit does not read the browser throttle's access code from /etc/ferrox/web-access-code"
# The page's hardening: the system stays read-only, and the servers get no
# more than IP, netlink (the machine's addresses) and D-Bus.
[ "$(unit_value ProtectSystem)" = strict ] || fail "the unit's system is not read-only"
[ "$(unit_value ProtectHome)" = yes ] || fail "the unit sees the home folders"
[ "$(unit_value RestrictAddressFamilies)" = "AF_INET AF_INET6 AF_UNIX AF_NETLINK" ] ||
  fail "the unit's sockets are not restricted to IP, D-Bus and netlink"
[ "$(unit_value WantedBy)" = multi-user.target ] || fail "systemctl enable would not start the unit at boot"
if command -v systemd-analyze >/dev/null; then
  # systemd's own reading of the unit: every key known, the program there
  # (the unpacked one: the package is not installed here).
  mkdir -p "$work/verify"
  sed "s|^ExecStart=/usr/bin/ferrox |ExecStart=$work/usr/bin/ferrox |" "$unit" >"$work/verify/ferrox.service"
  complaints=$(systemd-analyze verify --man=no "$work/verify/ferrox.service" 2>&1)
  [ -z "$complaints" ] || fail "systemd-analyze verify: $complaints"
fi

top=$(zcat "$work/usr/share/doc/ferrox/changelog.Debian.gz" | head -n 1)
[[ $top == "ferrox ($version) "* ]] ||
  fail "changelog.Debian.gz begins '$top': add an entry for $version to packaging/changelog"

[ "$failures" = 0 ] && echo "ok: $(basename "$deb")"
[ "$failures" = 0 ]
