#!/usr/bin/env bash
# A picture of the compiled manual as a planner sees it: xchm shows Normbook.chm under Xvfb.
#
#   docs/help/xchm-screenshot.sh OUT.png [BUILD-DIR [PAGE.html]]
#
# PAGE.html shows another page than the first. Needs xchm (bash scripts/install-deps.sh xchm) and a build (the manual and normbook-pictures).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(realpath -m "$1")"
build="$(cd "${2:-$here/../../build}" && pwd)"
command -v xchm >/dev/null || { echo "xchm is missing: bash scripts/install-deps.sh xchm" >&2; exit 1; }
home="$(mktemp -d)"
page="${3:-}"
trap 'rm -rf "$home"' EXIT
# A fresh home: xchm starts with its default window and no remembered file.
HOME="$home" xvfb-run -a -s "-screen 0 1100x760x24" bash -c '
  xchm "${4:+file:}$1${4:+#xchm:/$4}" >/dev/null 2>&1 &
  viewer=$!
  for i in $(seq 1 40); do
    xdotool search --name "^xCHM v" >/dev/null 2>&1 && break
    sleep 0.25
  done
  sleep 2
  if id=$(xdotool search --name "^xCHM v" 2>/dev/null | head -1) && [ -n "$id" ]; then
    xdotool windowmove "$id" 0 0 windowsize "$id" 1100 760 >/dev/null 2>&1 || true
    sleep 1
  fi
  QT_QPA_PLATFORM=xcb "$2" grab "$3"
  kill "$viewer"
' _ "$build/app/Normbook.chm" "$build/desktop/normbook-pictures" "$out" "$page"
echo "$out"
