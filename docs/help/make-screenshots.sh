#!/usr/bin/env bash
# Makes the manual's screenshots again from the built program and a fresh demo store:
#
#   docs/help/make-screenshots.sh [BUILD-DIR]        (default: build/ of this repository)
#
# Each picture is one run of the program under Xvfb with its screenshot hooks: NB_SCREENSHOT
# names the file, NB_SCREENSHOT_OPEN the commands run first (the main window's command names:
# OpenDepart, DataSetNext1, SwapTable, ...), NB_SCREENSHOT_WINDOW the child window to take
# (its class name) or nothing for the whole main window, NB_SCREENSHOT_NEED the windows a
# picture of the whole main window must show. A window that this build does not
# have yet is skipped with a note; run the script again once it is there. The pictures are
# written with an 8-bit palette into docs/help/images/, then rebuild to compile them in.
#
# The pictures of the import from a spreadsheet come from one display kept for them, with openbox
# for the boxes' frames: the import chosen from the "Файл" menu, its file typed into the file
# dialog, and the boxes taken with their frames (import-faults.png: a file with three faults;
# import-question.png: the question for a good file; import-done.png: the main window after Yes,
# with the equipment window and the status bar's sum), and the "Файл" menu with the commands
# (import-menu.png).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
build="$(cd "$build" && pwd)"
images="$here/images"
mkdir -p "$images"

for tool in "$build/app/Normbook" "$build/tools/normbook-store" "$build/desktop/normbook-pictures"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (bash scripts/build.sh)" >&2; exit 1; }
done
for tool in xvfb-run Xvfb openbox xdotool xwd xwininfo convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: bash scripts/install-deps.sh" >&2; exit 1; }
done

# A program folder of its own: the demo store and the settings files the runs write stay there.
# (A folder name without a dot: the settings file is cut at the first dot of the path.)
work="$(mktemp -d "${TMPDIR:-/tmp}/normbook-shots-XXXXXX")"
pids=()   # the display of the import's pictures and its window manager
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build/app/Normbook" "$work/Normbook"
"$build/tools/normbook-store" demo "$work/Data" >/dev/null

# The demo plant opens on the zero department "<нет>": the first step down goes to
# "Ремонтно-механический цех", whose first crew is "Бригада слесарей-ремонтников".
to_crew="OpenDepart,DataSetNext1,OpenCrew"

# name | commands | window class (empty: the whole main window) | windows it needs | screen (a
# window that needs more room than the usual one)
shots=(
  "main|OpenDepart,DataSetNext1,OpenCrew,WindowTileHorizontal1||TDepartForm,TCrewForm"
  "manager||TManagerForm"
  "depart|OpenDepart,DataSetNext1|TDepartForm"
  "crew|$to_crew|TCrewForm"
  "sprav|OpenSprav|TSpravForm"
  "crewlist|$to_crew,OpenCrewList|TCrewListForm"
  "crewlist-form|$to_crew,OpenCrewList,SwapTable|TCrewListForm"
  "devtype|$to_crew,OpenDevType|TDevTypeForm"
  "devtype-form|$to_crew,OpenDevType,SwapTable|TDevTypeForm"
  "devrep|$to_crew,OpenDevType,OpenDevRep|TDevRepForm"
  "pin|$to_crew,WindowMinimizeAll1,OpenDevType,OpenDevRep,WindowTileVertical1||TDevTypeForm,TDevRepForm"
  "repcath|$to_crew,OpenDevType,OpenDevRep,OpenRepCath|TRepCathForm"
  "normstate|$to_crew,OpenNormState|TNormStateForm||1280x800"
  "pivot|OpenPivot|TPivotForm"
  "preview|$to_crew,OpenCrewList,PreviewAction|PreviewWindow"
)

taken=() skipped=()
for entry in "${shots[@]}"; do
  IFS='|' read -r name commands window needed wide <<<"$entry"
  out="$work/$name.png"
  rm -f "$work"/*.ini "$work"/*.INI   # every picture from the designed placement
  # A smaller screen for the pictures of the whole main window: it takes most of the screen.
  screen=1024x720
  [ -n "$window" ] || screen=820x580
  [ -z "$wide" ] || screen="$wide"
  rc=0
  (cd "$work" && NB_SCREENSHOT="$out" NB_SCREENSHOT_OPEN="$commands" NB_SCREENSHOT_WINDOW="$window" NB_SCREENSHOT_NEED="$needed" \
     xvfb-run -a -s "-screen 0 ${screen}x24" ./Normbook >/dev/null 2>"$work/$name.log") || rc=$?
  if [ "$rc" -eq 3 ]; then
    skipped+=("$name")
    continue
  fi
  if [ "$rc" -ne 0 ] || [ ! -s "$out" ]; then
    echo "screenshot $name failed (exit $rc):" >&2
    cat "$work/$name.log" >&2
    exit 1
  fi
  QT_QPA_PLATFORM=offscreen "$build/desktop/normbook-pictures" palette "$out"
  cp "$out" "$images/$name.png"
  taken+=("$name")
done

# ---- the import from a spreadsheet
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

# The first top-level window of the program whose title matches `title`, once shown.
window_named() {   # title
  local w
  for _ in $(seq 300); do
    w="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)"
    if [ -n "$w" ]; then echo "$w"; return; fi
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
  taken+=("$2")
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

# The "Файл" menu opened with a click on its title, the crew of the pictures current.
menu_shot() {
  rm -rf "$work/Data" "$work"/*.ini "$work"/*.INI
  "$build/tools/normbook-store" demo "$work/Data" >/dev/null
  (cd "$work" && NB_SCREENSHOT_OPEN="OpenDepart,DataSetNext1,OpenCrew,OpenDevType" exec ./Normbook >"$work/run.log" 2>&1) &
  local program=$! main mx my before w popup=""
  main="$(window_named "$title")"
  xdotool windowsize "$main" 1000 680
  sleep 4   # the commands have run
  before="$(xdotool search --onlyvisible --class Normbook | sort)"
  eval "$(xwininfo -id "$main" | awk '/Absolute upper-left X:/ {print "mx=" $4} /Absolute upper-left Y:/ {print "my=" $4}')"
  xdotool mousemove $((mx + 25)) $((my + 10)) click 1
  for _ in $(seq 50); do
    for w in $(xdotool search --onlyvisible --class Normbook); do
      grep -qx "$w" <<<"$before" || popup="$w"
    done
    [ -n "$popup" ] && break
    sleep 0.1
  done
  [ -n "$popup" ] || { echo "the menu did not open" >&2; exit 1; }
  sleep 0.5
  xwd -silent -id "$popup" >"$work/window.xwd"
  convert "xwd:$work/window.xwd" "$work/import-menu.png"
  QT_QPA_PLATFORM=offscreen "$build/desktop/normbook-pictures" palette "$work/import-menu.png"
  cp "$work/import-menu.png" "$images/import-menu.png"
  taken+=(import-menu)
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
menu_shot
run faults.csv faults
run good.csv question
run good.csv done_shot

echo "taken: ${taken[*]}"
if [ ${#skipped[@]} -gt 0 ]; then echo "not in this build yet: ${skipped[*]}"; fi
du -ch "$images"/*.png | tail -1
