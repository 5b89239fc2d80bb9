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
drill_log() { cat "$log" 2>/dev/null; }
count() { drill_log | grep -acF "$1"; }
# Runs a step (its words), then waits until the log holds TEXT once more than before it (at
# most 60 s).
step_until() {
  local text="$1" before i
  shift
  before="$(count "$text")"
  "$@"
  for ((i = 0; i < 600; i++)); do
    [ "$(count "$text")" -gt "$before" ] && return 0
    sleep 0.1
  done
  echo "reload-drill: no further '$text' in the log within 60 s" >&2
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
# A service left running is stopped first; what an earlier drill left in the installed folder
# goes, and the log starts empty (it could be emptied at MaxLogSize in the middle otherwise).
[ -f "$log" ] && "$S" down >/dev/null 2>&1
rm -rf "$app/scantest.vdb" "$app/empty" "$log"
"$S" up || exit 1
"$S" set UpdatePeriod 1000
sleep 7  # the quiet period of a configuration edit, and its reload when it came after the start
"$S" info
for c in 1 2 3 4; do client "$c" & done
sleep 8
cp "$app/tvrmain.vdb" "$work/tvrmain.vdb"
cp "$app/tavro32.dll" "$work/tavro32.dll"
cut_main() { head -c 600 "$work/tvrmain.vdb" >"$app/tvrmain.vdb"; touch_flag; }
good_bases() { cp "$work/tvrmain.vdb" "$app/tvrmain.vdb"; cp "$extra_base" "$app/"; touch_flag; }
bad_engine() { head -c 8192 /dev/zero | tr '\0' M >"$app/tavro32.dll"; touch_flag; }
good_engine() { cp "$work/tavro32.dll" "$app/tavro32.dll"; touch_flag; }
empty_bases() { mkdir -p "$app/empty"; "$S" set BasesPath "$app_win\\empty"; }
good_path() { "$S" set BasesPath "$app_win"; }

say "1. main base cut short, flag file touched"
step_until "RELOAD FAILED" cut_main; settle
say "2. main base back, one base more, flag file touched"
step_until " retired" good_bases; settle
say "3. tavro32.dll overwritten, flag file touched"
step_until "RELOAD FAILED" bad_engine; settle
say "4. engine back, flag file touched"
step_until " retired" good_engine; settle
say "5. BasesPath set to an empty folder"
step_until "RELOAD FAILED" empty_bases; settle
say "6. BasesPath set back"
step_until " retired" good_path; settle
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
