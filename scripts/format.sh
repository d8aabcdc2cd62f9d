#!/usr/bin/env bash
# Checks every product and test source against .clang-format and exits non-zero, naming each
# file and line, when any of them differs. With --fix it formats them in place instead.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
folders=(app bench calc data exchange pivot reports tests tools widgets windows desktop)
mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as .clang-format has them"
