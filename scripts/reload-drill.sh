#!/usr/bin/env bash
# A drill of bad updates on the running service (win64 under Wine, the prefix of service.sh):
# four clients scan a clean and an infected sample through tvscan without pause while
#   1. the main base is cut short and the flag file touched (the reload fails),
#   2. the main base is put back with one base more and the flag file touched (it takes over),
#   3. tavro32.dll is overwritten with other bytes and the flag file touched (fails),
#   4. the engine is put back and the flag file touched (takes over),
#   5. BasesPath is set to an empty folder (the configuration reload fails),
#   6. BasesPath is set back (takes over).
# After each step it prints `service.sh info`; at the end the clients' verdicts counted, the
# log's generation lines and the count of failed scans. Exit status 1 when any verdict was not
# the sample's own or any scan failed.
#   reload-drill.sh        (builds win64:product and the scan tests' bases when missing)
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
S="$root/scripts/service.sh"
build="$root/build/win64"
app="$build/serviceprefix/drive_c/Program Files/Tavro"
app_win='C:\Program Files\Tavro'
log="$app/tvcom.log"
work="$(mktemp -d)"
trap 'touch "$work/stop"; wait; rm -rf "$work"' EXIT
extra_base="$build/tests/service/scan/bases/scantest.vdb"  # the base the good update adds
[ -f "$extra_base" ] || "$root/scripts/build.sh" win64:scan_test_base_actions

say() { echo "=== $(date +%T) $*"; }
from=1  # first line of the log written by this drill
drill_log() { tail -n +"$from" "$log" 2>/dev/null; }
# Waits until the drill's part of the log holds TEXT at least COUNT times (at most 60 s).
wait_log() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ "$(drill_log | grep -acF "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "reload-drill: no '$1' (x$2) in the log within 60 s" >&2
  return 1
}
# After a reload: a few more scans, then what the service reports.
settle() { sleep 4; "$S" info; }
touch_flag() { touch "$app/tvrtoday.vdb"; }
client() {
  while [ ! -f "$work/stop" ]; do
    "$S" scan "$work/s/clean.eml" "$work/s/attachment.eml" >>"$work/client$1.log" 2>&1
  done
}

"$root/scripts/make-samples.sh" "$work/s" >/dev/null
say "service up, flag file checked every second"
# What an earlier drill left in the installed folder goes; its log lines are not counted.
rm -rf "$app/scantest.vdb" "$app/empty"
[ -f "$log" ] && from=$(($(wc -l <"$log") + 1))
"$S" up || exit 1
"$S" set UpdatePeriod 1000
wait_log "Generation 2 in use" 1  # the configuration edit itself loads generation 2
"$S" info
for c in 1 2 3 4; do client "$c" & done
sleep 8
cp "$app/tvrmain.vdb" "$work/tvrmain.vdb"
cp "$app/tavro32.dll" "$work/tavro32.dll"

say "1. main base cut short, flag file touched"
head -c 600 "$work/tvrmain.vdb" >"$app/tvrmain.vdb"; touch_flag
wait_log "RELOAD FAILED" 1; settle
say "2. main base back, one base more, flag file touched"
cp "$work/tvrmain.vdb" "$app/tvrmain.vdb"; cp "$extra_base" "$app/"; touch_flag
wait_log " retired" 2; settle
say "3. tavro32.dll overwritten, flag file touched"
head -c 8192 /dev/zero | tr '\0' M >"$app/tavro32.dll"; touch_flag
wait_log "RELOAD FAILED" 2; settle
say "4. engine back, flag file touched"
cp "$work/tavro32.dll" "$app/tavro32.dll"; touch_flag
wait_log " retired" 3; settle
say "5. BasesPath set to an empty folder"
mkdir -p "$app/empty"; "$S" set BasesPath "$app_win\\empty"
wait_log "RELOAD FAILED" 3; settle
say "6. BasesPath set back"
"$S" set BasesPath "$app_win"
wait_log " retired" 4; settle
touch "$work/stop"; wait

say "verdicts of the four clients"
verdicts="$(cat "$work"/client*.log |
  sed -E 's/^.*\\([a-z.-]+\.eml): (Action=[^ ]* Reason=[^ ]*).*$/\1 \2/' | sort | uniq -c)"
echo "$verdicts"
say "the log's generation lines"
drill_log | grep -aE 'RELOAD FAILED|Generation [0-9]+ (in use|retired)|Reload \('
fatal="$(drill_log | grep -ac 'fatal error')"
say "failed scans in the log: $fatal"
"$S" down
wrong="$(echo "$verdicts" | grep -vcE ' (clean\.eml Action=0 Reason=0x0|attachment\.eml Action=1 Reason=0x1)$')"
[ "$wrong" -eq 0 ] && [ "$fatal" -eq 0 ]
