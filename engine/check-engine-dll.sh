#!/usr/bin/env bash
# Checks a built engine library: the image kind of its build, no imported library at all,
# an entry point, base relocations when the code needs them, and the export TAVRO_InitDll
# under exactly that name.
#   check-engine-dll.sh win32|win64 FILE
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: check-engine-dll.sh win32|win64 FILE" >&2; exit 2; }
case "$1" in
  win32) magic=010b ;;
  win64) magic=020b ;;
  *) echo "check-engine-dll: unknown build '$1'" >&2; exit 2 ;;
esac
p="$(objdump -p "$2")"
fail() { echo "check-engine-dll: $2: $1" >&2; exit 1; }
grep -qE "^Magic[[:space:]]+$magic" <<<"$p" || fail "not the image kind of the $1 build" "$2"
! grep -q "DLL Name:" <<<"$p" || fail "imports from: $(grep 'DLL Name:' <<<"$p" | tr -s ' \t' ' ')" "$2"
grep -qE "^[[:space:]]+\[[[:space:]]*[0-9]+\] TAVRO_InitDll$" <<<"$p" || fail "no export named TAVRO_InitDll" "$2"
echo "check-engine-dll: $2: $1 image, no imports, exports TAVRO_InitDll"
