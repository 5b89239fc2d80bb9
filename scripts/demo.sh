#!/usr/bin/env bash
# The place to start: installs what is needed, builds the product for every target and says
# what was built and where.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

./scripts/setup.sh
./scripts/build.sh host win32 win64

describe() {
  local t="$1" f kind
  echo "== $t build: $root/build/$t =="
  while IFS= read -r -d '' f; do
    kind="$(objdump -f "$f" 2>/dev/null | sed -n 's/.*file format //p' | head -n 1)"
    case "$kind" in
      pei-i386) kind="PE32, i386" ;;
      pei-x86-64) kind="PE32+, x86-64" ;;
      "") kind="$(file -b "$f" 2>/dev/null | cut -d, -f1-2)" ;;
    esac
    printf '  %-60s %s\n' "${f#$root/}" "$kind"
  done < <(find "$root/build/$t" -path "$root/build/$t/wineprefix" -prune -o \
             -path "$root/build/$t/googletest" -prune -o -path "$root/build/$t/lib" -prune -o -type f \
             \( -iname '*.exe' -o -iname '*.dll' -o -name '*.a' -o -perm -u+x \) \
             ! -name '*.sh' ! -path '*/CMakeFiles/*' -print0 | sort -z)
}

for t in win32 win64 host; do describe "$t"; done
if [ -x "$root/build/host/tools/tvbase/tvbase" ]; then
  echo "== sample virus bases of the reference engine =="
  for f in "$root"/build/host/bases/*.vdb; do
    "$root/build/host/tools/tvbase/tvbase" --dump "$f" | head -n 1 | sed "s|$root/||"
  done
fi
echo "demo: all three builds are in $root/build"
