#!/usr/bin/env bash
# Configures and builds the release configuration into build/: with no arguments everything (the
# program, the store tool, the manual, the tests and the benchmarks); with target names only
# those (scripts/run.sh builds just what it runs). NB_JOBS sets the number of parallel jobs, by
# default the machine's cores.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${NB_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# The "release" configuration of CMakePresets.json.
cd "$here"
cmake --preset release >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build --preset release -j"$jobs" "${targets[@]}"
