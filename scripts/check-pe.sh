#!/usr/bin/env bash
# Checks that every program and library a Windows build produced is of that build's kind,
# by inspecting the files (nothing is run), and that the programs every Windows build must
# have are there:
#   check-pe.sh win32 DIR    PE32 for machine 0x14C (i386)
#   check-pe.sh win64 DIR    PE32+ for machine 0x8664 (x86-64)
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-pe.sh win32|win64 DIR" >&2; exit 2; }
case "$1" in
  win32) format=pei-i386; arch=i386; magic=010b; kind="PE32 (i386, machine 0x14C)" ;;
  win64) format=pei-x86-64; arch=i386:x86-64; magic=020b; kind="PE32+ (x86-64, machine 0x8664)" ;;
  *) echo "check-pe: unknown build '$1'" >&2; exit 2 ;;
esac
dir="$2"
bad=0
count=0
while IFS= read -r -d '' f; do
  count=$((count + 1))
  header="$(objdump -f "$f" 2>&1)"
  private="$(objdump -p "$f" 2>&1)"
  if ! grep -q "file format $format\$" <<<"$header" \
     || ! grep -q "architecture: $arch," <<<"$header" \
     || ! grep -qE "^Magic[[:space:]]+$magic" <<<"$private"; then
    echo "check-pe: NOT $kind: $f" >&2
    bad=$((bad + 1))
  fi
done < <(find "$dir" \( -path "$dir/wineprefix" -o -name CMakeFiles \) -prune -o -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
if [ "$count" -eq 0 ]; then
  echo "check-pe: no programs or libraries found under $dir" >&2
  exit 1
fi
# Programs each Windows build delivers.
missing=0
for required in tavroupw.exe; do
  if [ -z "$(find "$dir" -path "$dir/wineprefix" -prune -o -type f -name "$required" -print -quit)" ]; then
    echo "check-pe: $required is missing under $dir" >&2
    missing=$((missing + 1))
  fi
done
echo "check-pe: $1: $((count - bad)) of $count files are $kind"
[ "$bad" -eq 0 ] && [ "$missing" -eq 0 ]
