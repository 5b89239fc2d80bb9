#!/usr/bin/env bash
# Short fuzz run of the server-list parser: a seed corpus of lists in each layout (plain and
# scrambled, chosen by the first byte), then a few seconds of fuzzing on a copy of it.
#   run_fuzz.sh FUZZER SECONDS WORKDIR
set -euo pipefail
fuzzer="$1" seconds="$2" work="$3"
seeds="$work/seeds" corpus="$work/corpus"
rm -rf "$seeds" "$corpus"
mkdir -p "$seeds" "$corpus"
printf '\x00s1=http://a.example/upd\r\ns2 =  http://b.example:81/ \r\nnoequal\r\nempty=\r\n' > "$seeds/lines"
printf '\x00[windows]\r\nw=http://w.example/\r\n[signature]\r\n' > "$seeds/windows"
printf '\x00[windows]\r\nw=x\r\n[windows.custom]\r\nc=C:\\mirror\r\nd=\\\\srv\\share\r\n[signature]\r\n' > "$seeds/custom"
printf '\x00[enterprise.windows]\r\ne=http://e.example/\r\n' > "$seeds/enterprise"
printf '\x01\x1c\x02\x10\x17\x1b\x58\x4d\x1f\x44' > "$seeds/scrambled"
printf '\x02  -9223372036854775808\r\n' > "$seeds/timestamp"
cp "$seeds"/* "$corpus"/
"$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
  "$corpus" "$seeds" 2>&1 | tail -n 12
