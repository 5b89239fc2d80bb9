#!/usr/bin/env bash
# Builds the three builds and proves them: the one source format, host tests natively under
# the sanitizers, win64 tests under Wine in the build's private prefix, and the kind of every
# win32 and win64 program and library. Exits non-zero on any failure.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

./scripts/setup.sh || exit 1
./scripts/build.sh host win32 win64 || { echo "test: build failed" >&2; exit 1; }

status=0
summaries=()

echo "== format =="
if ./scripts/format.sh --check; then
  format_line="format: every source follows .clang-format"
else
  format_line="format: sources differ from .clang-format (scripts/format.sh rewrites them)"
  status=1
fi
echo "$format_line"
passed_total=0
failed_total=0

run_ctest() {
  local name="$1" dir="$2" log="$root/build/ctest-$1.log"
  echo "== $name tests =="
  (cd "$dir" && ctest -j "${TAVRO_JOBS:-$(nproc)}" --output-on-failure) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || status=1
  local line
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -z "$line" ]; then
    line="no test summary (ctest exit $rc)"
    status=1
  else
    local failed total
    failed="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
    passed_total=$((passed_total + total - failed))
    failed_total=$((failed_total + failed))
  fi
  summaries+=("$name: $line")
}

run_ctest host "$root/build/host"

prefix="$root/build/win64/wineprefix"
./scripts/wine.sh start "$prefix"
trap './scripts/wine.sh stop "$prefix"' EXIT
run_ctest win64 "$root/build/win64"
./scripts/wine.sh stop "$prefix"
trap - EXIT

echo "== Windows artifacts =="
pe=()
for t in win32 win64; do
  if out="$(./scripts/check-pe.sh "$t" "$root/build/$t" 2>&1)"; then
    pe+=("$out")
  else
    echo "$out"
    pe+=("$t: artifact check FAILED")
    status=1
  fi
done

echo
echo "== summary =="
echo "$format_line"
printf '%s\n' "${pe[@]}"
printf '%s\n' "${summaries[@]}"
echo "tests: $passed_total passed, $failed_total failed"
exit "$status"
