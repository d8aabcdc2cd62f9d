#!/usr/bin/env bash
# Compiles the manual: build-chm.sh SOURCE-FOLDER WORK-FOLDER OUTPUT.chm
# The pages are kept in UTF-8; the help file holds them in the Windows Cyrillic code page, as
# the contents and the index must be for the viewers to show Russian titles (language 0x419).
set -euo pipefail
src="$1"; work="$2"; out="$3"
rm -rf "$work"
mkdir -p "$work/images"
for f in "$src"/*.html "$src"/*.hhc "$src"/*.hhk "$src"/*.hhp "$src"/*.css; do
  [ -e "$f" ] || continue
  # iconv fails on a character the code page lacks: write it as an HTML entity instead.
  iconv -f UTF-8 -t WINDOWS-1251 "$f" | sed 's/charset=utf-8/charset=windows-1251/I' > "$work/$(basename "$f")"
done
cp "$src"/images/*.png "$work/images/" 2>/dev/null || true
# A screenshot not taken yet (its window is newer than the pictures): the page goes without it
# until make-screenshots.sh is run again.
for f in "$work"/*.html; do
  for img in $(grep -o 'src="images/[^"]*"' "$f" | sed 's/^src="//; s/"$//'); do
    if [ ! -e "$work/$img" ]; then
      sed -i "\\|src=\"$img\"|d" "$f"
      echo "note: $(basename "$f") without $img (run docs/help/make-screenshots.sh)"
    fi
  done
done
cd "$work"
chmcmd Normbook.hhp > chmcmd.log 2>&1 || { cat chmcmd.log; exit 1; }
if grep -qiE 'error|warning' chmcmd.log; then cat chmcmd.log; exit 1; fi
cp Normbook.chm "$out"
