#!/usr/bin/env bash
# Every text a person reads has its translation in each language, so that a
# new text cannot land in English only:
#  - the core's catalogues (po/<language>.po) against the texts marked in
#    the sources (xgettext): none untranslated, none fuzzy, none left over
#    from a text the sources no longer have, and msgfmt --check passes;
#  - the Qt frame's translations (qt/translations/ferrox_<language>.ts)
#    against its sources (lupdate), as lrelease reports them: none
#    unfinished;
#  - no literal in the message paths that reads like words and is not
#    marked (unmarked_texts.py).
# usage: translations_test.sh SOURCE_ROOT LUPDATE LRELEASE
set -u
root=$1 lupdate=$2 lrelease=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $1"
  sed 's/^/    /' "$2"
  failures=$((failures + 1))
}

if ! bash "$root/po/extract.sh" >"$work/ferrox.pot" 2>"$work/extract.err"; then
  fail "xgettext could not read the sources" "$work/extract.err"
fi
for po in "$root"/po/*.po; do
  language=$(basename "$po" .po)
  merged="$work/$language.po"
  msgmerge --quiet --no-fuzzy-matching -o "$merged" "$po" "$work/ferrox.pot" 2>"$work/merge.err" ||
    fail "po/$language.po: msgmerge refused it" "$work/merge.err"
  # Each prints nothing when it finds nothing.
  msgattrib --untranslated --no-obsolete --no-location "$merged" >"$work/untranslated.po"
  if [ -s "$work/untranslated.po" ]; then
    fail "po/$language.po lacks these texts of the sources (bash po/extract.sh, then msgmerge):" "$work/untranslated.po"
  fi
  msgattrib --only-fuzzy --no-obsolete "$merged" >"$work/fuzzy.po"
  [ -s "$work/fuzzy.po" ] && fail "po/$language.po has texts marked fuzzy:" "$work/fuzzy.po"
  msgattrib --only-obsolete "$merged" >"$work/obsolete.po"
  [ -s "$work/obsolete.po" ] && fail "po/$language.po has texts the sources no longer have:" "$work/obsolete.po"
  msgfmt --check --statistics -o /dev/null "$po" 2>"$work/msgfmt.err" || fail "po/$language.po: msgfmt --check" "$work/msgfmt.err"
  echo "ok: po/$language.po: $(cat "$work/msgfmt.err")"
done

for ts in "$root"/qt/translations/ferrox_*.ts; do
  copy="$work/$(basename "$ts")"
  cp "$ts" "$copy"
  "$lupdate" -silent -no-obsolete -locations none "$root"/qt/*.cpp -ts "$copy" >"$work/lupdate.out" 2>&1 ||
    fail "lupdate on $(basename "$ts")" "$work/lupdate.out"
  "$lrelease" "$copy" -qm "$work/out.qm" >"$work/lrelease.out" 2>&1 || fail "lrelease on $(basename "$ts")" "$work/lrelease.out"
  # lrelease counts a text without a translation as "untranslated", one
  # with a translation still marked unfinished as "unfinished".
  if ! grep -q ' 0 unfinished' "$work/lrelease.out" || grep -q 'untranslated' "$work/lrelease.out"; then
    grep -B1 'type="unfinished"' "$copy" | grep '<source>' >>"$work/lrelease.out"
    fail "qt/translations/$(basename "$ts") lacks these texts of the Qt frame (lupdate):" "$work/lrelease.out"
  else
    echo "ok: qt/translations/$(basename "$ts"): $(grep -o 'Generated.*' "$work/lrelease.out")"
  fi
done

if ! python3 "$(dirname "$0")/unmarked_texts.py" "$root" >"$work/unmarked.out"; then
  fail "texts a person reads that are not marked for translation (Tr, TrLater, QCoreApplication::translate):" \
    "$work/unmarked.out"
else
  echo "ok: every text in the message paths is marked"
fi
exit $((failures > 0))
