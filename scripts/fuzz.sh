#!/usr/bin/env bash
# Fuzzing campaign over every libFuzzer target of the host build, or the named ones.
#
#   scripts/fuzz.sh [--minutes N] [--jobs J] [--nice P] [TARGET...]
#       N minutes per target (default 10), J targets at once (default 1), each fuzzer run at
#       niceness P (default 19, so a campaign takes only the processor time others leave)
#   scripts/fuzz.sh --list                         the targets
#
# Each target starts from its corpus kept under fuzz/<area>/corpus/<target>/ and its seeds;
# afterwards the kept corpus is replaced by a minimal set that keeps everything covered, so
# what the run learned is kept (commit it). A crash is written under fuzz/<area>/crashes/
# <target>/ with a .txt beside it holding the command that reproduces it. Prints a table
# (inputs kept before and after, executions, edges and features covered, findings) and exits
# non-zero when any target had a finding. Only the fuzzers are built, not the whole host build.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

minutes=10 jobs=1 niceness=19 list=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --nice) niceness="$2"; shift 2 ;;
    --list) list=1; shift ;;
    -h|--help) sed -n 2,16p "$0"; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
for value in "$minutes" "$jobs" "$niceness"; do
  case "$value" in ''|*[!0-9]*) echo "fuzz: --minutes, --jobs and --nice take whole numbers" >&2; exit 2 ;; esac
done
# (libFuzzer takes a total time of 0 as "no limit".)
[ "$minutes" -ge 1 ] || { echo "fuzz: --minutes takes at least 1" >&2; exit 2; }
[ "$jobs" -ge 1 ] || { echo "fuzz: --jobs takes at least 1" >&2; exit 2; }

./scripts/setup.sh >/dev/null || exit 1
./scripts/build.sh host:fuzzers >/dev/null || { echo "fuzz: building the fuzzers failed" >&2; exit 1; }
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

# run_one TARGET OUT: one campaign, its whole output into OUT, its status into OUT.status.
run_one() {
  local t="$1" out="$2" fields area
  IFS=$'\t' read -r -a fields <<<"${known[$t]}"
  area="${fields[1]}"
  nice -n "$niceness" ./fuzz/run_target.sh campaign --seconds $((minutes * 60)) \
    --crashes "$root/fuzz/$area/crashes/$t" "${fields[@]:2}" >"$out" 2>&1
  echo $? >"$out.status"
  echo "fuzz: $t ended: $(grep '^RESULT ' "$out" | tail -n 1)" >&2
}

outputs="$(mktemp -d)"
trap 'rm -rf "$outputs"' EXIT
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  echo "fuzz: $t for $minutes min" >&2
  run_one "$t" "$outputs/$t" &
  running=$((running + 1))
done
wait

status=0
rows=()
for t in "${targets[@]}"; do
  out="$outputs/$t"
  rc="$(cat "$out.status" 2>/dev/null || echo '?')"
  result="$(grep '^RESULT ' "$out" | tail -n 1)"
  if [ -z "$result" ]; then
    cat "$out" >&2
    rows+=("$(printf '%-24s %s' "$t" "did not run (status $rc)")")
    status=1
    continue
  fi
  read -r _ before after execs edges features findings <<<"$result"
  [ "$findings" -eq 0 ] || status=1
  rows+=("$(printf '%-24s %8s %8s %12s %8s %9s %8s' "$t" "$before" "$after" "$execs" "$edges" \
            "$features" "$findings")")
done

printf '%-24s %8s %8s %12s %8s %9s %8s\n' target kept-in kept-out executions edges features \
  findings
printf '%s\n' "${rows[@]}"
[ "$status" -eq 0 ] || echo "fuzz: findings are under fuzz/*/crashes/ with the command that reproduces each" >&2
exit "$status"
