#!/usr/bin/env bash
# Applies the tree's one format (.clang-format) to every C and C++ source of the tree (tracked,
# or new and not ignored).
#   scripts/format.sh          rewrite files in place
#   scripts/format.sh --check  list files that differ from the format; exit 1 if any do
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.c' '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
  bad=0
  for f in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
      echo "format: $f differs from .clang-format" >&2
      bad=1
    fi
  done
  exit "$bad"
fi
clang-format -i "${files[@]}"
