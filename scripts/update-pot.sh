#!/usr/bin/env bash
# Extracts the template po/quellmark.pot from the code: every English text passed to
# Translate, marked with QUELLMARK_N_ or built into a log message (LogMessageOf). Needs
# xgettext and msgmerge (Debian's gettext package).
#   scripts/update-pot.sh           rewrite po/quellmark.pot
#   scripts/update-pot.sh --merge   and merge it into every po/*.po and po/dialog/*.po: new
#                                   texts arrive untranslated, changed ones fuzzy
#   scripts/update-pot.sh --check   only say whether po/quellmark.pot is current (exit 1 if not)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
case "$mode" in "" | --merge | --check) ;; *)
  echo "usage: $0 [--merge | --check]" >&2
  exit 2
  ;;
esac

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Sorted file names and no line numbers: the template changes only when a text does. The
# message log's texts carry their own "\r\n" (the log adds none), which xgettext warns of.
git ls-files --cached --others --exclude-standard -- 'base/*.cpp' 'base/*.h' 'engine/*.cpp' 'engine/*.h' 'ui/*.cpp' 'ui/*.h' \
  'app/*.cpp' 'app/*.h' | LC_ALL=C sort |
  xgettext --files-from=- --output="$out" --language=C++ --from-code=UTF-8 \
    --keyword= --keyword=Translate --keyword=QUELLMARK_N_ --keyword=LogMessageOf --keyword=TranslatedText \
    --add-location=file --no-wrap --sort-by-file \
    --omit-header 2> >(grep -vF 'internationalized messages should not contain the' >&2)
{
  cat <<'HEADER'
# The English texts of the Quellmark programs, for translators. Made by scripts/update-pot.sh:
# do not edit; edit the code and run it again.
msgid ""
msgstr ""
"Project-Id-Version: Quellmark\n"
"MIME-Version: 1.0\n"
"Content-Type: text/plain; charset=UTF-8\n"
"Content-Transfer-Encoding: 8bit\n"
HEADER
  if [ -s "$out" ]; then
    echo
    cat "$out"
  fi
} >"$out.full"
mv "$out.full" "$out"

if [ "$mode" = --check ]; then
  if ! cmp -s "$out" po/quellmark.pot; then
    echo "update-pot: po/quellmark.pot is not what the code says; run scripts/update-pot.sh" >&2
    diff -u po/quellmark.pot "$out" | head -40 >&2 || true
    exit 1
  fi
  exit 0
fi
cp "$out" po/quellmark.pot
if [ "$mode" = --merge ]; then
  for po in po/*.po po/dialog/*.po; do
    [ -e "$po" ] || continue
    msgmerge --quiet --update --backup=none --no-wrap --add-location=file "$po" po/quellmark.pot
  done
fi
