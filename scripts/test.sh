#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the whole suite, the data tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the store fuzzer for about a minute.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"
export QT_QPA_PLATFORM=offscreen

bash "$here/scripts/install-deps.sh"

echo "== build and run the test suite"
bash "$here/scripts/build.sh"
ctest --test-dir "$here/build" --output-on-failure -j"$jobs"

echo "== data tests with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$here" -B "$here/build-asan" -DNB_DATA_ONLY=ON -DNB_SANITIZE=ON -DNB_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build-asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$here/build-asan" --output-on-failure -j"$jobs"

echo "== fuzzing the packet reader and the store loader"
cmake -S "$here" -B "$here/build-fuzz" -DNB_DATA_ONLY=ON -DNB_FUZZ=ON -DNB_BENCH=OFF \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build-fuzz" -j"$jobs" --target store_fuzzer store_fuzz_seeds
corpus="$here/build-fuzz/corpus"
mkdir -p "$corpus"
"$here/build-fuzz/tests/fuzz/store_fuzz_seeds" "$corpus"
"$here/build-fuzz/tests/fuzz/store_fuzzer" "$corpus" -max_total_time="${NB_FUZZ_SECONDS:-60}" -rss_limit_mb=2048 \
  -print_final_stats=1 2>&1 | tail -n 15
echo "fuzzing: no crash"
