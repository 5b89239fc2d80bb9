#!/usr/bin/env bash
# Fuzzing campaign over every libFuzzer target of the host build, or the named ones.
#
#   scripts/fuzz.sh [--minutes N] [TARGET...]      N minutes per target (default 10)
#   scripts/fuzz.sh --list                         the targets
#
# Each target starts from its corpus kept under fuzz/<area>/corpus/<target>/ and its seeds;
# afterwards the kept corpus is replaced by a minimal set that keeps everything covered, so
# what the run learned is kept (commit it). A crash is written under fuzz/<area>/crashes/
# <target>/ with a .txt beside it holding the command that reproduces it. Prints a table and
# exits non-zero when any target had a finding.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

minutes=10 list=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --list) list=1; shift ;;
    -h|--help) sed -n 2,12p "$0"; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case "$minutes" in ''|*[!0-9]*) echo "fuzz: --minutes takes a whole number" >&2; exit 2 ;; esac

./scripts/setup.sh >/dev/null || exit 1
./scripts/build.sh host >/dev/null || { echo "fuzz: the host build failed" >&2; exit 1; }
manifest="$root/build/host/fuzz/targets.tsv"
[ -f "$manifest" ] || { echo "fuzz: no target list at $manifest" >&2; exit 1; }

declare -A known=()
names=()
while IFS= read -r line; do
  [ -n "$line" ] || continue
  name="${line%%$'\t'*}"
  known[$name]="$line"
  names+=("$name")
done < "$manifest"

if [ "$list" -eq 1 ]; then printf '%s\n' "${names[@]}"; exit 0; fi
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${names[@]}")
else
  for t in "${targets[@]}"; do
    [ -n "${known[$t]:-}" ] || { echo "fuzz: unknown target $t (scripts/fuzz.sh --list)" >&2; exit 2; }
  done
fi

status=0
rows=()
for t in "${targets[@]}"; do
  IFS=$'\t' read -r -a fields <<<"${known[$t]}"
  area="${fields[1]}"
  args=("${fields[@]:2}")
  echo "fuzz: $t for $minutes min" >&2
  out="$(./fuzz/run_target.sh campaign --seconds $((minutes * 60)) \
           --crashes "$root/fuzz/$area/crashes/$t" "${args[@]}" 2>&1)"
  rc=$?
  result="$(grep '^RESULT ' <<<"$out" | tail -n 1)"
  if [ -z "$result" ]; then
    echo "$out" >&2
    rows+=("$(printf '%-24s %s' "$t" "did not run (status $rc)")")
    status=1
    continue
  fi
  read -r _ before after execs cov findings <<<"$result"
  [ "$findings" -eq 0 ] || status=1
  rows+=("$(printf '%-24s %8s %8s %12s %8s %8s' "$t" "$before" "$after" "$execs" "$cov" "$findings")")
done

printf '%-24s %8s %8s %12s %8s %8s\n' target kept-in kept-out executions coverage findings
printf '%s\n' "${rows[@]}"
[ "$status" -eq 0 ] || echo "fuzz: findings are under fuzz/*/crashes/ with the command that reproduces each" >&2
exit "$status"
