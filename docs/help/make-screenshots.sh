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
# written with an 8-bit palette into docs/help/images/, then rebuild to compile them in. The
# pictures of the import's boxes come from make-import-screenshots.sh beside this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
build="$(cd "$build" && pwd)"
images="$here/images"
mkdir -p "$images"

for tool in "$build/app/Normbook" "$build/tools/normbook-store" "$build/desktop/normbook-pictures"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (bash scripts/build.sh)" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: bash scripts/install-deps.sh" >&2; exit 1; }

# A program folder of its own: the demo store and the settings files the runs write stay there.
# (A folder name without a dot: the settings file is cut at the first dot of the path.)
work="$(mktemp -d "${TMPDIR:-/tmp}/normbook-shots-XXXXXX")"
trap 'rm -rf "$work"' EXIT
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

echo "taken: ${taken[*]}"
if [ ${#skipped[@]} -gt 0 ]; then echo "not in this build yet: ${skipped[*]}"; fi
du -ch "$images"/*.png | tail -1
