#!/usr/bin/env bash
# Configures and builds the program, the store tool, the tests and the benchmarks into build/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
# The "release" configuration of CMakePresets.json.
cd "$here"
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs"
