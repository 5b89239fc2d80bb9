#!/usr/bin/env bash
# Seeds of the server-list fuzzer: lists in each layout (plain and scrambled, chosen by the
# first byte) and a timestamp file.   seeds.sh FOLDER
set -euo pipefail
seeds="$1"
mkdir -p "$seeds"
printf '\x00s1=http://a.example/upd\r\ns2 =  http://b.example:81/ \r\nnoequal\r\nempty=\r\n' > "$seeds/lines"
printf '\x00[windows]\r\nw=http://w.example/\r\n[signature]\r\n' > "$seeds/windows"
printf '\x00[windows]\r\nw=x\r\n[windows.custom]\r\nc=C:\\mirror\r\nd=\\\\srv\\share\r\n[signature]\r\n' > "$seeds/custom"
printf '\x00[enterprise.windows]\r\ne=http://e.example/\r\n' > "$seeds/enterprise"
printf '\x01\x1c\x02\x10\x17\x1b\x58\x4d\x1f\x44' > "$seeds/scrambled"
printf '\x02  -9223372036854775808\r\n' > "$seeds/timestamp"
