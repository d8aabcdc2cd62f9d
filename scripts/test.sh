#!/usr/bin/env bash
# Installs what is missing, then builds once with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer: every library, every test suite (the GUI suites of widgets/,
# windows/ and app/ included, on Qt's offscreen platform), the program, the store tool and the
# store fuzzer. clang-tidy checks the sources that build without Qt; every suite runs under both
# sanitizers (the format check of every source among them); the data layer, the calculations and
# their suites are built once more with ThreadSanitizer and run, for the store's load and save and
# the packets share their work among threads; then the packet reader and the store loader, and
# the import's row mapping, are fuzzed for about forty seconds between them. The plain release build is scripts/build.sh (run.sh uses
# it; the benchmarks are built there and are not tests). NB_JOBS sets the number of parallel
# jobs of the build, the checks and the tests, by default the machine's cores.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${NB_JOBS:-$(nproc 2>/dev/null || echo 2)}"
build="$here/build-test"
export QT_QPA_PLATFORM=offscreen

bash "$here/scripts/install-deps.sh"

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
# The "sanitize" configuration of CMakePresets.json builds into build-test/.
(cd "$here" && cmake --preset sanitize >/dev/null && cmake --build --preset sanitize -j"$jobs")

echo "== clang-tidy over the sources that build without Qt"
(cd "$here" && NB_JOBS="$jobs" bash scripts/tidy.sh data calc exchange reports/engine reports/*.cpp pivot/core pivot/export tools)

echo "== every test suite under both sanitizers"
# Qt itself is not instrumented; so far it gives no false reports, so there are no suppressions.
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
# ctest lists a skipped test by its name alone; its reason is in the test's own output.
awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 }
     skip { print "skipped: " name ": " $0; skip = 0 }
     /: Skipped$/ { skip = 1 }' "$build/Testing/Temporary/LastTest.log"

echo "== the data and calculation suites under ThreadSanitizer"
# The "tsan" configuration builds them without Qt into build-tsan/; a race stops its test at once.
(cd "$here" && cmake --preset tsan >/dev/null && cmake --build --preset tsan -j"$jobs")
# The checks of the sources themselves (format, layers) ran above already; so did the sweep of
# every bit flipped in a store, which loads one small store the same way thousands of times and
# would take most of this run's time (the threaded loads are the ParallelLoad and store suites).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir "$here/build-tsan" --output-on-failure \
  -j"$jobs" -E '^(format|Layers)\.|^PacketCheckValue\.EveryBitFlipOfAStoreIsRefusedOrHarmless$'

echo "== fuzzing the packet reader and the store loader, and the import's row mapping"
# NB_FUZZ_SECONDS (default 40) is shared out evenly between the two fuzzers.
fuzz_secs=$(( ${NB_FUZZ_SECONDS:-40} / 2 ))
if [ "$fuzz_secs" -lt 1 ]; then fuzz_secs=1; fi
fuzz() {   # fuzz NAME WHAT: runs tests/fuzz/NAME_fuzzer on the seeds of NAME_fuzz_seeds
  local name="$1" what="$2" corpus="$build/corpus-$1" log="$build/fuzz-$1.log"
  mkdir -p "$corpus"
  "$build/tests/fuzz/${name}_fuzz_seeds" "$corpus"
  if ! "$build/tests/fuzz/${name}_fuzzer" "$corpus" -max_total_time="$fuzz_secs" \
    -rss_limit_mb=2048 -print_final_stats=1 >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzzing $what: the fuzzer found a fault (its whole output is $log)"
    exit 1
  fi
  local runs secs cov
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  secs="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")"
  cov="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)"
  echo "fuzzing $what: ${runs:-?} inputs in ${secs:-?} s, ${cov:-?} coverage points, no crash"
}
fuzz store "the packet reader and the store loader"
fuzz import "the import's row mapping"
