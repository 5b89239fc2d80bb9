#!/usr/bin/env bash
# Mail throughput side by side on one machine, in one run: the scanning service (this tree,
# and an earlier build with --before) against the peer scanner of the Debian archive on the
# same stored messages.
#
#   bench/mail_throughput/run.sh [--before TREE] [--rounds N] [--work DIR] [--keep]
#
# Rows of the table (messages per second, median of N rounds, rounds alternate between the
# sides):
#   service, 1 caller     tvscan with every message, one after the other, through the running
#                         service (scripts/service.sh up of the tree's win64 build)
#   service, 2 callers    two tvscan processes at once, each with half of the messages
#   clamscan              clamscan on the folder, with a database holding only the test file's
#                         signature (written here; freshclam is never needed)
#   clamd, 2 threads      clamd of its own (own configuration, Unix socket in the work folder,
#                         MaxThreads 2, DisableCache yes: every stored message is new) through
#                         clamdscan --multiscan
# and whether each side found exactly the messages that carry the test file (said loudly
# when not). Then the engine alone (bench_engine_scan under Wine: the larger clean message
# and the corpus, before against after) and the engine core natively (core.sh).
#
# TREE is a work tree of an earlier commit with its win64 build made, for example:
#   git worktree add --detach ../tavro-before 4328280
#   (cd ../tavro-before && scripts/build.sh win64:product)
# Each tree's service runs in that tree's own prefix (build/win64/serviceprefix) and is
# stopped again at the end. Nothing is asserted; the aims are printed beside the figures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
before="" rounds=3 work="" keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="$(cd "$2" && pwd)"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: run.sh [--before TREE] [--rounds N] [--work DIR] [--keep]" >&2; exit 2 ;;
  esac
done

"$root/scripts/setup.sh"
for tool in clamscan clamd clamdscan; do
  command -v "$tool" >/dev/null || { echo "run: $tool is missing after setup" >&2; exit 1; }
done
[ -n "$work" ] || work="$(mktemp -d /tmp/tvmail.XXXXXX)"
mkdir -p "$work"
work="$(cd "$work" && pwd)"

trees=("$root")
labels=(after)
if [ -n "$before" ]; then
  trees=("$before" "$root")
  labels=(before after)
fi

clamd_pid=""
started=()
cleanup() {
  if [ -n "$clamd_pid" ]; then kill "$clamd_pid" 2>/dev/null || true; wait "$clamd_pid" 2>/dev/null || true; fi
  local t
  for t in "${started[@]}"; do "$t/scripts/service.sh" down >/dev/null 2>&1 || true; done
  [ "$keep" = 1 ] || rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s }'; }

# --- The corpus and the peer's database ----------------------------------------------------
python3 "$here/make_corpus.py" "$work/corpus"
mail="$work/corpus/mail"
expected="$work/corpus/expected.txt"
mapfile -t messages < <(cd "$mail" && ls)
count=${#messages[@]}
mkdir -p "$work/db" "$work/clamd/tmp"
python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
import make_corpus
print("Tavro.Bench.TestFile:0:*:" + make_corpus.test_file().hex())
' "$here" >"$work/db/testfile.ndb"

# names FILE: the sorted base names of the messages a scanner's output names as found.
found_names() { sed -n 's/^\(.*\.eml\):.*/\1/p' "$1" | sed 's/.*[\\/]//' | sort -u; }
agreement() {
  if diff -q <(found_names "$1") <(sort "$expected") >/dev/null; then
    echo "agree ($(found_names "$1" | wc -l) found)"
  else
    echo "DISAGREE: $(found_names "$1" | wc -l) found, $(wc -l <"$expected") expected"
  fi
}

# --- The services ---------------------------------------------------------------------------
for t in "${trees[@]}"; do
  for f in service/host/TavroCom.exe marshal/TavroMail.dll engine/tavro32.dll tools/tvscan/tvscan.exe; do
    [ -f "$t/build/win64/$f" ] || { echo "run: $t has no win64 build of $f (scripts/build.sh win64:product)" >&2; exit 1; }
  done
  "$t/scripts/service.sh" up
  started+=("$t")
done

# scan TREE OUTPUT FILE...: one tvscan process through the tree's service.
scan() {
  local t="$1" out="$2"
  shift 2
  "$t/scripts/service.sh" scan "$@" >"$out" 2>>"$work/tvscan.err"
}
# Infected messages have a virus name after Viruses=.
service_found() { grep -E 'Viruses=[^[:space:]]' "$1" >"$1.found" || true; echo "$1.found"; }

half=$((count / 2))
first=("${messages[@]:0:half}")
second=("${messages[@]:half}")
paths() { local m; for m in "$@"; do printf '%s\n' "$mail/$m"; done; }
mapfile -t all_paths < <(paths "${messages[@]}")
mapfile -t first_paths < <(paths "${first[@]}")
mapfile -t second_paths < <(paths "${second[@]}")

# --- The peer's daemon ---------------------------------------------------------------------
cat >"$work/clamd/clamd.conf" <<EOF
LocalSocket $work/clamd/clamd.sock
DatabaseDirectory $work/db
TemporaryDirectory $work/clamd/tmp
LogFile $work/clamd/clamd.log
PidFile $work/clamd/clamd.pid
Foreground yes
MaxThreads 2
DisableCache yes
EOF
clamd -c "$work/clamd/clamd.conf" >"$work/clamd/out.log" 2>&1 &
clamd_pid=$!
for ((i = 0; i < 600; i++)); do
  [ -S "$work/clamd/clamd.sock" ] && break
  kill -0 "$clamd_pid" 2>/dev/null || { cat "$work/clamd/out.log" >&2; echo "run: clamd ended" >&2; exit 1; }
  sleep 0.1
done
[ -S "$work/clamd/clamd.sock" ] || { echo "run: clamd did not open its socket" >&2; exit 1; }

# --- Rounds ----------------------------------------------------------------------------------
declare -A seconds agree
for ((r = 1; r <= rounds; r++)); do
  for i in "${!trees[@]}"; do
    t="${trees[$i]}" l="${labels[$i]}"
    s=$(now); scan "$t" "$work/$l.1.out" "${all_paths[@]}"; seconds[$l.1]+="$(elapsed "$s") "
    s=$(now)
    scan "$t" "$work/$l.2a.out" "${first_paths[@]}" &
    a=$!
    scan "$t" "$work/$l.2b.out" "${second_paths[@]}" &
    b=$!
    wait "$a" "$b" || true
    seconds[$l.2]+="$(elapsed "$s") "
    cat "$work/$l.2a.out" "$work/$l.2b.out" >"$work/$l.2.out"
    agree[$l.1]="$(agreement "$(service_found "$work/$l.1.out")")"
    agree[$l.2]="$(agreement "$(service_found "$work/$l.2.out")")"
  done
  s=$(now)
  clamscan -d "$work/db" --infected --no-summary -r "$mail" >"$work/clamscan.out" 2>>"$work/clamscan.err" || true
  seconds[clamscan]+="$(elapsed "$s") "
  agree[clamscan]="$(agreement "$work/clamscan.out")"
  s=$(now)
  clamdscan -c "$work/clamd/clamd.conf" --multiscan --infected --no-summary "$mail" \
    >"$work/clamd.out" 2>>"$work/clamd.err" || true
  seconds[clamd]+="$(elapsed "$s") "
  agree[clamd]="$(agreement "$work/clamd.out")"
done

# --- The table -------------------------------------------------------------------------------
declare -A mps
row() {
  local key="$1" title="$2" sec
  sec="$(median <<<"${seconds[$key]}")"
  mps[$key]="$(rate "$count" "$sec")"
  printf '  %-32s %8s s  %8s msg/s   findings: %s\n' "$title" "$sec" "${mps[$key]}" "${agree[$key]}"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "mail throughput: $count messages ($(du -sh "$mail" | cut -f1)), median of $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
for l in "${labels[@]}"; do
  row "$l.1" "service ($l), 1 caller"
  row "$l.2" "service ($l), 2 callers"
done
row clamscan "clamscan"
row clamd "clamd, 2 threads, no cache"
for l in "${labels[@]}"; do
  echo "  ratio service ($l) 1 caller / clamscan:        $(ratio "${mps[$l.1]}" "${mps[clamscan]}")   (aim: at least 1.00)"
  echo "  ratio service ($l) 2 callers / clamd 2 threads: $(ratio "${mps[$l.2]}" "${mps[clamd]}")   (aim: at least 1.00)"
done
if [ -n "$before" ]; then
  echo "  ratio service after / before, 1 caller:  $(ratio "${mps[after.1]}" "${mps[before.1]}")"
  echo "  ratio service after / before, 2 callers: $(ratio "${mps[after.2]}" "${mps[before.2]}")"
fi
for k in "${!agree[@]}"; do
  case "${agree[$k]}" in
    DISAGREE*) echo "!!! FINDINGS DISAGREE: $k: ${agree[$k]} (outputs in $work; use --keep)" ;;
  esac
done

# --- The demo's messages: the same verdicts from every service ------------------------------
"$root/scripts/make-samples.sh" "$work/samples" >/dev/null
mapfile -t samples < <(ls "$work/samples"/*.eml)
for i in "${!trees[@]}"; do
  scan "${trees[$i]}" "$work/samples.${labels[$i]}.out" "${samples[@]}" || true
  sed 's/.*[\\/]//' "$work/samples.${labels[$i]}.out" | sort >"$work/samples.${labels[$i]}.verdicts"
done
echo
echo "the demo's messages (scripts/make-samples.sh) through the service:"
sed 's/^/  /' "$work/samples.${labels[-1]}.verdicts"
if [ -n "$before" ]; then
  if diff "$work/samples.before.verdicts" "$work/samples.after.verdicts" >/dev/null; then
    echo "  the same verdicts before and after"
  else
    echo "!!! THE DEMO'S VERDICTS DIFFER before and after:"
    diff "$work/samples.before.verdicts" "$work/samples.after.verdicts" | sed 's/^/  /'
  fi
fi

# --- The engine alone ------------------------------------------------------------------------
echo
bench="$root/build/win64/bench/engine_instance/bench_engine_scan.exe"
if [ -f "$bench" ]; then
  winpath() { local p; p="$(realpath -m "$1")"; printf 'Z:%s' "${p//\//\\}"; }
  args=(--corpus "$(winpath "$mail")" --rounds "$rounds")
  [ -n "$before" ] && args+=(--before "$(winpath "$before/build/win64/engine/tavro32.dll")")
  # In the prefix of this tree's service, which is up and is taken down at the end.
  "$root/scripts/wine.sh" run "$root/build/win64/serviceprefix" "$bench" "${args[@]}" ||
    echo "run: bench_engine_scan failed"
else
  echo "engine alone: $bench not built (scripts/build.sh win64:bench_engine_scan)"
fi
echo
core=(--rounds "$rounds")
[ -n "$before" ] && core+=(--before "$before")
"$here/core.sh" "${core[@]}" "$mail" "$root"/build/win64/bases/*.vdb | grep -v '^  round'
