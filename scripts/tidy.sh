#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the product's sources, on the test
# build's compile commands (clang, as clang-tidy is). Exits non-zero when any check fires.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${NB_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cd "$here"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs" >/dev/null   # generated headers (moc) must exist
git ls-files 'data/*.cpp' 'calc/*.cpp' 'widgets/*.cpp' 'windows/*.cpp' 'reports/*.cpp' 'pivot/*.cpp' \
             'app/*.cpp' 'tools/*.cpp' |
  xargs -P "$jobs" -n 4 clang-tidy -p build-test --quiet
