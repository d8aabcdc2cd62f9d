#!/usr/bin/env bash
# Makes the pictures of the import page again: the program run on a demo store under Xvfb with
# openbox, the import chosen from the "Файл" menu, its file typed into the file dialog, and the
# boxes taken with their window frames:
#
#   docs/help/make-import-screenshots.sh [BUILD-DIR]        (default: build/ of this repository)
#
# import-faults.png: the box for a file with three faults; import-question.png: the question
# for a good file; import-done.png: the main window after the answer Yes, with the equipment
# window and the status bar's sum. The pictures are written with an 8-bit palette into
# docs/help/images/, then rebuild to compile them in.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
build="$(cd "$build" && pwd)"
images="$here/images"
mkdir -p "$images"

for tool in "$build/app/Normbook" "$build/tools/normbook-store" "$build/desktop/normbook-pictures"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (bash scripts/build.sh)" >&2; exit 1; }
done
for tool in Xvfb openbox xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/install-deps.sh" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/normbook-import-shots-XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build/app/Normbook" "$work/Normbook"

# The layout's header row, as the export writes it.
header="Номер оборудования;Наименование оборудования;Марка оборудования;Количество;Номер ремонта;Вид ремонта;Повторяемость;Норма времени на ремонт;Разряд;Норма времени по разряду"
# New equipment for the crew of the demo plant that the pictures show.
cat >"$work/good.csv" <<EOF
$header
12;Насос шестеренный;НШ-32;3;1;Техническое обслуживание;12;4;3;2,5
12;Насос шестеренный;НШ-32;3;1;Техническое обслуживание;12;4;4;1,5
12;Насос шестеренный;НШ-32;3;2;Текущий ремонт;2;16;4;10
12;Насос шестеренный;НШ-32;3;2;Текущий ремонт;2;16;5;6
13;Вентилятор осевой;ВО-06-300;2;1;Техническое обслуживание;6;3;3;3
13;Вентилятор осевой;ВО-06-300;2;2;Капитальный ремонт;0,2;60;5;60
14;Таль электрическая;ТЭ 320;1;1;Текущий ремонт;1;24;4;24
EOF
# The same with three cells a planner got wrong: a repair kind the reference table does not have,
# a quantity that is not a number, a grade that does not exist.
sed -e '3s/Техническое обслуживание/Осмотр/' -e '6s/;2;1;/;два;1;/' -e '8s/;4;24$/;9;24/' \
  "$work/good.csv" >"$work/faults.csv"

# A display of its own: Xvfb picks a free number and tells it.
Xvfb -displayfd 3 -screen 0 1024x720x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The top-level window of the program named `title` (a part of it) other than `not`, once shown.
window_named() {   # title, not
  local w
  for _ in $(seq 300); do
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
      if [ "$w" != "${2:-}" ]; then echo "$w"; return; fi
    done
    sleep 0.1
  done
  echo "no window named $1" >&2; cat "$work/run.log" >&2
  exit 1
}
# The window manager's frame around a window: its ancestor just below the root.
frame_of() {
  local w="$1" parent root
  root="$(xwininfo -root | awk '/Window id:/ {print $4}')"
  for _ in $(seq 10); do
    parent="$(xwininfo -tree -id "$w" | awk '/Parent window id:/ {print $4}')"
    [ "$parent" = "$root" ] && break
    w="$parent"
  done
  echo "$w"
}
# Where a window is on the screen and how big: "WxH+X+Y".
geometry_of() {
  xwininfo -id "$1" |
    awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
         END {print w "x" h "+" x "+" y}'
}
take() {   # window, picture
  sleep 1
  # The frame with its title bar from the screen, the window's own picture put in its place
  # (the program's windows have a visual of their own, which the screen's picture shows black).
  local frame outer inner
  frame="$(frame_of "$1")"
  outer="$(geometry_of "$frame")"
  inner="$(geometry_of "$1")"
  xwd -silent -root >"$work/screen.xwd"
  xwd -silent -id "$1" >"$work/window.xwd"
  local ox oy ix iy
  IFS='x+' read -r _ _ ox oy <<<"$outer"
  IFS='x+' read -r _ _ ix iy <<<"$inner"
  convert "xwd:$work/screen.xwd" -crop "$outer" +repage "xwd:$work/window.xwd" \
    -geometry "+$((ix - ox))+$((iy - oy))" -composite "$work/$2.png"
  QT_QPA_PLATFORM=offscreen "$build/desktop/normbook-pictures" palette "$work/$2.png"
  cp "$work/$2.png" "$images/$2.png"
  echo "taken: $2"
}

title="Orvane Normbook"
# One run: the demo store afresh, the equipment window of the crew open, the import of `file`
# chosen from the menu and the file typed into the file dialog; then `then` is called with the
# box's window and the main window.
run() {   # file, then
  rm -rf "$work/Data" "$work"/*.ini "$work"/*.INI
  "$build/tools/normbook-store" demo "$work/Data" >/dev/null
  (cd "$work" && NB_SCREENSHOT_OPEN="OpenDepart,DataSetNext1,OpenCrew,OpenDevType,ImportEquipment" \
     exec ./Normbook >"$work/run.log" 2>&1) &
  local program=$!
  local main dialog box
  main="$(window_named "$title")"
  xdotool windowsize "$main" 1000 680
  dialog="$(window_named "Импорт оборудования из таблицы")"
  xdotool windowactivate --sync "$dialog"
  sleep 0.5
  xdotool type --delay 20 "$work/$1"
  xdotool key Return
  box="$(window_named "^Normbook$")"   # the boxes have the program's name as their title
  "$2" "$box" "$main"
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
}

faults() { take "$1" import-faults; }
question() { take "$1" import-question; }
done_shot() {
  xdotool windowactivate --sync "$1"
  xdotool key Return   # Yes
  sleep 3
  take "$2" import-done
}
run faults.csv faults
run good.csv question
run good.csv done_shot
du -ch "$images"/import-*.png | tail -1
