#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the product's sources, on the test
# build's compile commands (clang, as clang-tidy is). Exits non-zero when any check fires.
# With folders or files as arguments only those sources are checked (the test command checks the
# ones that build without Qt); without, every product folder. NB_JOBS sets the
# number of parallel runs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${NB_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cd "$here"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs" >/dev/null   # generated headers (moc) must exist
folders=("$@")
if [ ${#folders[@]} -eq 0 ]; then folders=(data calc exchange widgets windows reports pivot app tools); fi
files=()
for f in "${folders[@]}"; do
  if [ -d "$f" ]; then mapfile -t -O "${#files[@]}" files < <(find "$f" -type f -name '*.cpp' | sort); else files+=("$f"); fi
done
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 4 clang-tidy -p build-test --quiet >"$log" 2>&1 || status=$?
# clang's own count of the warnings it met in outside headers is no finding of ours.
grep -v '^[0-9]* warnings\? generated\.$' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "tidy: the findings above (in ${folders[*]})"
  exit 1
fi
echo "tidy: ${#files[@]} files of ${folders[*]}, no finding"
