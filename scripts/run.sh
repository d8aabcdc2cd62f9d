#!/usr/bin/env bash
# Installs what is missing, builds, and starts Normbook. The first time, a demo store is
# written beside the program so that there is something to look at. The help viewer (xchm,
# opened through xdg-open) is installed too, so that F1 shows the manual. Only the program, the
# store tool and the manual are built; the tests and benchmarks are scripts/test.sh's and
# scripts/build.sh's. NB_JOBS sets the number of parallel build jobs (default: every core).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh" xchm xdg-utils
bash "$here/scripts/build.sh" Normbook normbook-store normbook-help
bin="$here/build/app"
if [ ! -f "$bin/Data/Normbook.bin" ]; then
  "$here/build/tools/normbook-store" demo "$bin/Data"
fi
cd "$bin"
if [ -x "$bin/Normbook" ]; then
  exec "$bin/Normbook" "$@"
fi
echo "The demo store is in $bin/Data/Normbook.bin"
