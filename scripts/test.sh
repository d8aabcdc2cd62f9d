#!/usr/bin/env bash
# Installs what is missing, then builds once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer: every library, every test suite (the GUI suites of widgets/,
# windows/ and app/ included, on Qt's offscreen platform), the program, the store tool and the
# store fuzzer. Runs every suite under both sanitizers, then fuzzes the packet reader and the
# store loader for about a minute. The plain release build is scripts/build.sh (run.sh uses it;
# the benchmarks are built there and are not tests).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
build="$here/build-test"
export QT_QPA_PLATFORM=offscreen

bash "$here/scripts/install-deps.sh"

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
# The "sanitize" configuration of CMakePresets.json builds into build-test/.
(cd "$here" && cmake --preset sanitize >/dev/null && cmake --build --preset sanitize -j"$jobs")

echo "== every test suite under both sanitizers"
# Qt itself is not instrumented; so far it gives no false reports, so there are no suppressions.
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

echo "== fuzzing the packet reader and the store loader"
corpus="$build/corpus"
mkdir -p "$corpus"
"$build/tests/fuzz/store_fuzz_seeds" "$corpus"
"$build/tests/fuzz/store_fuzzer" "$corpus" -max_total_time="${NB_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 \
  -print_final_stats=1 2>&1 | tail -n 15
echo "fuzzing: no crash"
