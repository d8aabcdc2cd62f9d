#!/usr/bin/env bash
# Installs what is missing, builds, and starts Normbook. The first time, a demo store is
# written beside the program so that there is something to look at. The help viewer (xchm,
# opened through xdg-open) is installed too, so that F1 shows the manual.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh" xchm xdg-utils
bash "$here/scripts/build.sh"
bin="$here/build/app"
if [ ! -f "$bin/Data/Normbook.bin" ]; then
  "$here/build/tools/normbook-store" demo "$bin/Data"
fi
cd "$bin"
if [ -x "$bin/Normbook" ]; then
  exec "$bin/Normbook" "$@"
fi
echo "The demo store is in $bin/Data/Normbook.bin"
