#!/usr/bin/env bash
# The publisher from the command line: "tvpublish build" on a release and two earlier
# releases, then "tvpublish apply" of every patch to its earlier file, compared byte for byte.
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/r1" "$work/r2" "$work/r3"
head -c 300000 /dev/urandom > "$work/r1/engine.dll"
cp "$work/r1/engine.dll" "$work/r2/engine.dll"
printf 'changed in two' | dd of="$work/r2/engine.dll" bs=1 seek=1000 conv=notrunc status=none
cp "$work/r2/engine.dll" "$work/r3/engine.dll"
printf 'changed in three' | dd of="$work/r3/engine.dll" bs=1 seek=200000 conv=notrunc status=none
seq 1 20000 > "$work/r1/readme.txt"; seq 1 20500 > "$work/r3/readme.txt"
echo base > "$work/r3/main.vdb"
printf '+engine.dll\n+readme.txt\n+main.vdb\n' > "$work/r3/MANIFEST"

"$tool" build "$work/r3" --previous "$work/r1" --previous "$work/r2" --out "$work/area" --timestamp 42
grep -q '^\[TavroUpdateList\]' "$work/area/tavro32.lst"
grep -q '^\[TavroUpdateListEnd\]' "$work/area/tavro32.lst"
[ "$(cat "$work/area/timestamp")" = 42 ]
n=0
for patch in "$work"/area/*.patch_*; do
  base="$(basename "$patch")"; name="${base%%.patch_*}"
  for rel in r1 r2; do
    [ -f "$work/$rel/$name" ] || continue
    crc="$(python3 -c 'import sys,zlib;print("%08x"%zlib.crc32(open(sys.argv[1],"rb").read()))' "$work/$rel/$name")"
    case "$base" in *"_${crc}_"*) ;; *) continue ;; esac
    "$tool" apply "$work/$rel/$name" "$patch" "$work/out"
    cmp "$work/out" "$work/r3/$name"
    n=$((n + 1))
  done
done
[ "$n" -eq 3 ] || { echo "expected 3 patches applied, got $n" >&2; exit 1; }
echo "tvpublish_cli: $n patches applied to identical files"
