#!/usr/bin/env bash
# Runs one libFuzzer target over the corpus kept in the repository and its seeds.
#
#   run_target.sh brief    --seconds S [--runs N] COMMON -- [SEED COMMAND...]
#   run_target.sh campaign --seconds S --crashes DIR COMMON -- [SEED COMMAND...]
#   COMMON: --exe FUZZER --work DIR --kept DIR --max-len BYTES [--seed-dir DIR]...
#
# Both start from a fresh work corpus: the kept corpus, the files of each --seed-dir, and what
# the seed command writes (it is run with the seed folder appended). A brief run ends with the
# fuzzer's status, non-zero on a finding. A campaign then merges the kept corpus and what the run
# learned into a minimal set that keeps all coverage, replaces the kept corpus with it, writes
# each crash into --crashes with a .txt beside it holding the command that reproduces it, and
# prints one summary line:
#   RESULT <inputs-before> <inputs-after> <executions> <edges> <features> <findings>
set -uo pipefail

mode="${1:-}"; shift || true
case "$mode" in brief|campaign) ;; *) echo "run_target: mode brief or campaign" >&2; exit 2 ;; esac
exe="" work="" kept="" maxlen=4096 seconds=10 runs=0 crashes=""
seed_dirs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --exe) exe="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --kept) kept="$2"; shift 2 ;;
    --max-len) maxlen="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --crashes) crashes="$2"; shift 2 ;;
    --seed-dir) seed_dirs+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "run_target: unknown argument $1" >&2; exit 2 ;;
  esac
done
seed_command=("$@")
if [ -z "$exe" ] || [ -z "$work" ] || [ -z "$kept" ]; then
  echo "run_target: --exe, --work and --kept are required" >&2; exit 2
fi
if [ ! -x "$exe" ]; then
  echo "run_target: fuzzer $exe is not built" >&2; exit 2
fi

seeds="$work/seeds" corpus="$work/corpus"
rm -rf "$seeds" "$corpus" "$work/merged"
mkdir -p "$seeds" "$corpus"
if [ ${#seed_command[@]} -gt 0 ]; then
  "${seed_command[@]}" "$seeds" || { echo "run_target: seed command failed" >&2; exit 2; }
fi
for d in "${seed_dirs[@]}"; do
  [ -d "$d" ] || { echo "run_target: seed folder $d is missing" >&2; exit 2; }
  find "$d" -maxdepth 1 -type f -exec cp {} "$seeds"/ \;
done
before=0
if [ -d "$kept" ]; then
  find "$kept" -maxdepth 1 -type f -exec cp {} "$corpus"/ \;
  before=$(find "$kept" -maxdepth 1 -type f | wc -l)
fi

options=(-max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds"
         -print_final_stats=1)
[ "$runs" -gt 0 ] && options+=(-runs="$runs")

if [ "$mode" = brief ]; then
  options+=(-artifact_prefix="$work/")
  exec "$exe" "${options[@]}" "$corpus" "$seeds"
fi

# Campaign.
[ -n "$crashes" ] || { echo "run_target: a campaign needs --crashes" >&2; exit 2; }
artifacts="$work/artifacts"
rm -rf "$artifacts"; mkdir -p "$artifacts"
log="$work/campaign.log"
"$exe" "${options[@]}" -artifact_prefix="$artifacts/" "$corpus" "$seeds" >"$log" 2>&1
status=$?

mkdir -p "$work/merged"
merge_dirs=("$corpus")
[ -d "$kept" ] && merge_dirs=("$kept" "$corpus")
"$exe" -merge=1 -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 "$work/merged" "${merge_dirs[@]}" \
  >"$work/merge.log" 2>&1 || echo "run_target: merge failed, kept corpus left as it was (see $work/merge.log)" >&2
after=$before
if [ -n "$(ls -A "$work/merged" 2>/dev/null)" ]; then
  mkdir -p "$kept"
  find "$kept" -maxdepth 1 -type f -delete
  cp "$work/merged"/* "$kept"/
  after=$(find "$kept" -maxdepth 1 -type f | wc -l)
fi

findings=0
for f in "$artifacts"/*; do
  [ -f "$f" ] || continue
  mkdir -p "$crashes"
  cp "$f" "$crashes"/
  name="$(basename "$f")"
  printf '%s %s\n' "$exe" "$crashes/$name" > "$crashes/$name.txt"
  findings=$((findings + 1))
done
if [ "$status" -ne 0 ] && [ "$findings" -eq 0 ]; then
  findings=1
  mkdir -p "$crashes"
  cp "$log" "$crashes/failed-run.log"
fi
executions="$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' | tail -n 1)"
edges="$(grep -oE 'cov: [0-9]+' "$log" | grep -oE '[0-9]+$' | tail -n 1)"
features="$(grep -oE 'ft: [0-9]+' "$log" | grep -oE '[0-9]+$' | tail -n 1)"
echo "RESULT $before $after ${executions:-0} ${edges:-0} ${features:-0} $findings"
[ "$findings" -eq 0 ]
