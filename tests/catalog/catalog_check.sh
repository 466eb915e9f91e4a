#!/usr/bin/env bash
# The catalogs as the build and a translator meet them.
#   catalog_check.sh complete <catalog_compiler> <source dir>
#       every text of the template translated in every language, each translation sound, and
#       the template what the code says (scripts/update-pot.sh --check)
#   catalog_check.sh refuses <catalog_compiler> <source dir>
#       a copy of a real catalog with faults planted in it stops the build step, which names
#       each fault's file and line and leaves no table behind
set -euo pipefail
mode=$1 compiler=$2 source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

catalogs=()
for lang in de fr es ja zh_CN; do
  for dir in po po/dialog; do
    [ -e "$source/$dir/$lang.po" ] && catalogs+=("$source/$dir/$lang.po")
  done
done

case "$mode" in
  complete)
    "$compiler" --template "$source/po/quellmark.pot" "${catalogs[@]}"
    "$source/scripts/update-pot.sh" --check
    ;;
  refuses)
    mkdir "$scratch/po"
    cp "$source/po/de.po" "$scratch/po/de.po"
    base=$(wc -l <"$scratch/po/de.po")
    cat >>"$scratch/po/de.po" <<'PO'

msgid "Planted: %d of %s\r\n"
msgstr "Gepflanzt: %d\r\n"

msgid "\r\nPlanted: line ends.\r\n"
msgstr "Gepflanzt: Zeilenenden.\r\n"

msgid "Planted: kind %x\r\n"
msgstr "Gepflanzt: Art %s\r\n"

msgid "Planted: unclosed
msgstr "offen"
PO
    if "$compiler" --output "$scratch/table.cpp" "$scratch/po/de.po" 2>"$scratch/err"; then
      echo "the compiler took a broken catalog" >&2
      exit 1
    fi
    cat "$scratch/err"
    f="$scratch/po/de.po"
    for expected in \
      "$f:$((base + 2)): msgid \"Planted: %d of %s\\r\\n\": the English takes 2 value(s), the translation 1" \
      "$f:$((base + 5)): msgid \"\\r\\nPlanted: line ends.\\r\\n\": the English opens with the line ends \"\\r\\n\", the translation with \"\"" \
      "$f:$((base + 8)): msgid \"Planted: kind %x\\r\\n\": value 1 is an unsigned number (%x) in the English, but the translation reads it as a text (%s)" \
      "$f:$((base + 11)): a string must stand in double quotes"; do
      grep -qxF -- "$expected" "$scratch/err" || {
        echo "missing complaint: $expected" >&2
        exit 1
      }
    done
    [ ! -e "$scratch/table.cpp" ] || {
      echo "a refused run left a table behind" >&2
      exit 1
    }
    ;;
  *)
    echo "usage: $0 complete|refuses <catalog_compiler> <source dir>" >&2
    exit 2
    ;;
esac
