#!/usr/bin/env bash
# `cmake --install` of the build into a fresh prefix lays out a runnable program: the
# executable, the manual, Qt's Russian translation, Data/ with a first store, the desktop entry
# (valid, naming the installed program and its folder) and the icons in the desktop's sizes.
# The installed program starts on the offscreen platform and ends with its store saved; a
# second install over it keeps the store.
#
#   install-test.sh BUILD-DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (bash scripts/install-deps.sh)"

# No dot in the path (the settings file is cut at the first dot); a space and Cyrillic letters
# in the program's folder, which the desktop entry must quote.
work="$(mktemp -d "${TMPDIR:-/tmp}/normbook-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/Учет нормативов"

install() { cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install failed"; }; }

# ---- a fresh prefix
install
for f in Normbook normbook-store Normbook.chm translations/qtbase_ru.qm Data/Normbook.bin share/applications/normbook.desktop; do
  [ -s "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/Normbook" ] || fail "Normbook is not executable"
[ -x "$prefix/normbook-store" ] || fail "normbook-store is not executable"
grep -q "First store" "$work/install.log" || fail "no first store was made"
cmp -s "$prefix/Normbook.chm" "$build/app/Normbook.chm" || fail "the installed manual is not the built one"

# Icons: PNG files of the sizes the desktop asks for (width and height from the IHDR chunk).
for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/normbook.png"
  [ -s "$png" ] || fail "missing icon $size"
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "icon $size is ${w}x${h}"
done

# The first store holds the reference tables and the zero records, no demo plant.
"$build/tools/normbook-store" dump "$prefix/Data/Normbook.bin" >"$work/first.json" || fail "the first store does not load"
grep -q '"Капитальный ремонт"' "$work/first.json" || fail "the first store has no repair kinds"
grep -q '"<нет>"' "$work/first.json" || fail "the first store has no zero department"
if grep -q 'Энергетический цех' "$work/first.json"; then fail "the first store holds the demo plant"; fi

# The installed store tool works on the installed store from the program's folder, with no
# build folder.
(cd "$prefix" && ./normbook-store dump Data/Normbook.bin >"$work/installed-dump.json") || fail "the installed normbook-store cannot dump the store"
cmp -s "$work/first.json" "$work/installed-dump.json" || fail "the installed normbook-store dumps another store"

# The desktop entry: valid, Russian, naming the installed program and starting it in its folder.
entry="$prefix/share/applications/normbook.desktop"
report="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $report"
[ -z "$report" ] || fail "desktop-file-validate: $report"
grep -qx "Exec=\"$prefix/Normbook\"" "$entry" || fail "Exec does not name the installed program: $(grep ^Exec "$entry")"
grep -qx "Path=$prefix" "$entry" || fail "Path is not the program's folder: $(grep ^Path "$entry")"
grep -qx 'Name=Учет нормативов' "$entry" || fail "no Russian name"
grep -q '^Comment=.*нормативы' "$entry" || fail "no Russian comment"
grep -qx 'Icon=normbook' "$entry" || fail "no icon"

# ---- the installed program runs, as the desktop starts it, and saves its store at the end
touch -d '2000-01-01' "$prefix/Data/Normbook.bin"
(cd "$prefix" && NB_SCREENSHOT="$work/shot.png" ./Normbook >"$work/run.log" 2>&1) || { cat "$work/run.log"; fail "the installed program failed"; }
[ -s "$work/shot.png" ] || fail "the installed program did not come up"
[ "$prefix/Data/Normbook.bin" -nt "$work/install.log" ] || fail "the store was not saved at exit"
ini="$prefix/Normbook.ini"
[ -f "$ini" ] || fail "no settings file beside the program"
grep -q 'HDD_Save_Base=True' "$ini" || fail "the settings file does not record a complete save: $(cat "$ini")"
"$build/tools/normbook-store" dump "$prefix/Data/Normbook.bin" >"$work/saved.json" || fail "the saved store does not load"
grep -q '"Капитальный ремонт"' "$work/saved.json" || fail "the saved store lost its reference tables"

# ---- a second install over it keeps the store (a demo plant now) and the settings
"$build/tools/normbook-store" demo "$prefix/Data" --force >/dev/null
before="$(sha256sum <"$prefix/Data/Normbook.bin")"
ini_before="$(sha256sum <"$ini")"
install
grep -q "Keeping the store" "$work/install.log" || fail "the second install did not keep the store"
[ "$(sha256sum <"$prefix/Data/Normbook.bin")" = "$before" ] || fail "the second install replaced the store"
[ "$(sha256sum <"$ini")" = "$ini_before" ] || fail "the second install changed the settings file"
[ -x "$prefix/Normbook" ] && [ -s "$prefix/Normbook.chm" ] || fail "the second install lost the program"

# The installed store tool prints the kept demo plant's crews in one batch.
(cd "$prefix" && ./normbook-store report crewlist Data/Normbook.bin "$work/crewlist.pdf" --all >"$work/report.log" 2>&1) || { cat "$work/report.log"; fail "the installed normbook-store cannot print a report"; }
[ "$(head -c 5 "$work/crewlist.pdf")" = "%PDF-" ] || fail "the installed normbook-store wrote no PDF"
echo "install test passed: $prefix"
