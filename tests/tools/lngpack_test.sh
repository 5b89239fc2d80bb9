#!/usr/bin/env bash
# One lngpack case: lngpack_test.sh CASE LNGPACK WORKDIR
set -euo pipefail
case_name="$1" lngpack="$2" work="$3"
rm -rf "$work" && mkdir -p "$work" && cd "$work"

# A body of language lines: two keyboard lines, three skipped lines, then N messages.
body() {
  printf '%s\r\n' "qwertyuiop[]asdfghjkl;'zxcvbnm,./qwertyuiopasdfghjklz" \
                  "QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?QWERTYUIOPASDFGHJKLZ" \
                  "skipped one" "skipped two" "skipped three"
  for ((i = 0; i < $1; i++)); do printf '"Meldung %d mit Text"\r\n' "$i"; done
}

fail() { echo "FAIL: $*" >&2; exit 1; }

case "$case_name" in
  accepts583)
    body 583 > de.txt
    "$lngpack" pack de.txt de.lng Deutsch
    out="$("$lngpack" check de.lng)" || fail "check exit code $? ($out)"
    [ "$out" = "accepted 583 messages" ] || fail "check said: $out"
    ;;
  rejects582)
    body 582 > short.txt
    "$lngpack" pack short.txt short.lng
    if out="$("$lngpack" check short.lng)"; then fail "582 lines accepted: $out"; fi
    [[ "$out" == rejected:* ]] || fail "check said: $out"
    ;;
  dumpGivesBackLines)
    body 583 > de.txt
    "$lngpack" pack de.txt de.lng
    "$lngpack" dump de.lng > dump.txt
    for ((i = 0; i < 583; i++)); do printf '%d\tMeldung %d mit Text\n' "$i" "$i"; done > expected.txt
    diff -u expected.txt dump.txt > /dev/null || fail "dump differs from the packed lines"
    ;;
  rejectsForeignFile)
    head -c 200 /dev/urandom > noise.lng
    if out="$("$lngpack" check noise.lng)"; then fail "noise accepted: $out"; fi
    [ "$out" = "rejected: not a language file" ] || fail "check said: $out"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "ok: $case_name"
