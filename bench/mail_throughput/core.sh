#!/usr/bin/env bash
# The engine's scanning core natively on the build machine, this tree against an earlier one
# (no Wine, no sanitizers): builds engine_core_bench and inflate_bench against the engine
# sources of each tree with the machine's g++ -O2 and runs them in alternating rounds.
#
#   core.sh [--before TREE] [--rounds N] [--callgrind] MAIL_FOLDER BASE.vdb...
#
# --callgrind also counts the instructions of the scans of one pass of each side with valgrind
# (repeatable on a busy machine; reading the files is left out) and prints their ratio.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
before="" rounds=3 callgrind=0
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="$(cd "$2" && pwd)"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --callgrind) callgrind=1; shift ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || { echo "usage: core.sh [--before TREE] [--rounds N] [--callgrind] MAIL_FOLDER BASE.vdb..." >&2; exit 2; }
mail="$1"; shift
bases=("$@")
bin="$(mktemp -d /tmp/tvcore.XXXXXX)"
trap 'rm -rf "$bin"' EXIT

# build TREE NAME: the two programs against the engine of TREE.
build() {
  local tree="$1" name="$2" engine="$1/engine"
  local core=("$engine"/{EngineCore,Bases,Mime,Zip,Inflate,Scanner,HostCore}.cpp)
  g++ -O2 -g -std=c++17 -I"$engine" -I"$tree/service/engine" "$here/engine_core_bench.cpp" \
      "${core[@]}" -o "$bin/core-$name"
  g++ -O2 -std=c++17 -I"$engine" "$here/inflate_bench.cpp" "$engine"/{Inflate,EngineCore,HostCore}.cpp \
      -lz -o "$bin/inflate-$name"
}

sides=(after)
build "$root" after
if [ -n "$before" ]; then
  build "$before" before
  sides=(before after)
fi
files=("$mail"/*)

declare -A rate
for ((r = 1; r <= rounds; r++)); do
  for s in "${sides[@]}"; do
    line="$("$bin/core-$s" "${bases[@]}" -- "${files[@]}" --rounds 1)"
    echo "  round $r $s: $line"
    rate[$s]+="$(sed -n 's/.* \([0-9.]*\) messages\/s.*/\1/p' <<<"$line") "
  done
done
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for s in "${sides[@]}"; do
  printf 'engine core natively, %-6s %8.1f messages/s (median of %d)\n' "$s" \
    "$(median <<<"${rate[$s]}")" "$rounds"
done
if [ -n "$before" ]; then
  awk -v a="$(median <<<"${rate[after]}")" -v b="$(median <<<"${rate[before]}")" \
    'BEGIN { printf "ratio after / before, engine core natively: %.2f\n", a / b }'
  # The same verdicts on both sides, message by message.
  if ! diff <("$bin/core-before" "${bases[@]}" -- "${files[@]}" --list | grep '^verdict') \
            <("$bin/core-after" "${bases[@]}" -- "${files[@]}" --list | grep '^verdict') >/dev/null; then
    echo "!!! VERDICTS DIFFER between the engine cores before and after"
  else
    echo "verdicts of the engine cores: the same for every message before and after"
  fi
fi
for s in "${sides[@]}"; do
  echo "inflate ($s):"
  "$bin/inflate-$s" --rounds "$rounds" | tail -n +2
done
if [ "$callgrind" = 1 ] && command -v valgrind >/dev/null; then
  declare -A ir
  for s in "${sides[@]}"; do
    ir[$s]="$(valgrind --tool=callgrind --toggle-collect='*ScanMessage*' \
               --callgrind-out-file="$bin/cg.$s" "$bin/core-$s" \
               "${bases[@]}" -- "${files[@]}" --rounds 1 2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p')"
    printf 'instructions of one pass, %-6s %s\n' "$s" "${ir[$s]}"
  done
  [ -n "$before" ] && awk -v a="${ir[after]}" -v b="${ir[before]}" \
    'BEGIN { printf "ratio of instructions before / after: %.2f\n", b / a }'
fi
