#!/usr/bin/env bash
# The packaging's texts in every language that has them: each text of the
# desktop entry and of the metainfo has a finished (not fuzzy) translation
# in every catalogue of packaging/po/, which msgfmt takes without a
# complaint; and each translated manual page (<program>.<language>.1.in)
# still covers what the English one does: the same options and environment
# variables, the same number of sections and of entries. A text or an
# option added in English alone fails here, naming what is missing.
#   translations_test.sh PACKAGING     (the source tree's packaging/)
set -uo pipefail
packaging=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# xgettext knows both kinds of file: the desktop entry's keys, and the
# metainfo's texts by AppStream's ITS rules.
xgettext --from-code=UTF-8 --omit-header -o "$work/texts.pot" \
  "$packaging/ferrox.desktop" "$packaging"/*.metainfo.xml.in ||
  { fail "xgettext cannot read the desktop entry or the metainfo"; exit 1; }
texts=$(grep -c '^msgid ' "$work/texts.pot")
catalogues=("$packaging"/po/*.po)
[ -e "${catalogues[0]}" ] || fail "packaging/po/ holds no catalogue"
for catalogue in "${catalogues[@]}"; do
  [ -e "$catalogue" ] || continue
  language=$(basename "$catalogue" .po)
  msgfmt --check --output-file=/dev/null "$catalogue" 2>"$work/msgfmt" ||
    fail "msgfmt rejects po/$language.po: $(cat "$work/msgfmt")"
  msgmerge --quiet --no-fuzzy-matching --output-file="$work/$language.po" "$catalogue" "$work/texts.pot" ||
    { fail "msgmerge cannot merge po/$language.po"; continue; }
  for kind in untranslated only-fuzzy; do
    case $kind in
      untranslated) problem="has no translation of" ;;
      only-fuzzy) problem="has only a fuzzy (unfinished) translation of" ;;
    esac
    missing=$(msgattrib --$kind --no-obsolete --no-wrap --no-location "$work/$language.po" |
              sed -n 's/^msgid "\(..*\)"$/\1/p')
    while read -r text; do
      [ -n "$text" ] && fail "po/$language.po $problem \"$text\""
    done <<<"$missing"
  done
  stale=$(msgattrib --only-obsolete --no-wrap "$work/$language.po" | grep -c '^#~ msgid "..*"$')
  [ "$stale" = 0 ] || echo "note: po/$language.po holds $stale translation(s) of texts no longer there"
done
echo "$texts texts in the desktop entry and the metainfo; catalogues: ${catalogues[*]##*/}"

# What a page says, counted: options, environment variables, sections and
# entries (.TP). Names are sorted and unique, so the order of the words
# around them may differ between languages.
outline() {
  local page=$1
  echo "options: $(grep -oE '\\-\\-[a-z]+(\\-[a-z]+)*' "$page" | sed 's/\\//g' | sort -u | tr '\n' ' ')"
  echo "variables: $(grep -o 'FERROX_[A-Z0-9_]*' "$page" | sort -u | tr '\n' ' ')"
  echo "sections: $(grep -c '^\.SH ' "$page")"
  echo "entries: $(grep -c '^\.TP' "$page")"
}
pages=0
for translated in "$packaging"/*.*.1.in; do
  [ -e "$translated" ] || continue
  name=$(basename "$translated")
  english=$packaging/${name%%.*}.1.in
  [ -f "$english" ] || { fail "$name has no English page ${english##*/}"; continue; }
  pages=$((pages + 1))
  if ! diff <(outline "$english") <(outline "$translated") >"$work/outline"; then
    fail "$name no longer covers ${english##*/} (< English, > $name):"
    sed 's/^/    /' "$work/outline"
  fi
done
echo "$pages translated manual page(s) checked against the English ones"

[ "$failures" = 0 ] && echo "ok: every packaging text is translated"
[ "$failures" = 0 ]
