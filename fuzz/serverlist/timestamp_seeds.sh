#!/usr/bin/env bash
# Seeds of the timestamp fuzzer: values at and beyond the 64-bit limits, blanks, signs, a text
# too long to be a timestamp.   timestamp_seeds.sh FOLDER
set -euo pipefail
seeds="$1"
mkdir -p "$seeds"
printf '1700000000' > "$seeds/plain"
printf '  -9223372036854775808\r\n' > "$seeds/lowest"
printf '+9223372036854775807' > "$seeds/highest"
printf '99999999999999999999999' > "$seeds/beyond"
printf '\t\v\f 42abc' > "$seeds/blanks"
printf '%065d' 7 > "$seeds/too-long"
