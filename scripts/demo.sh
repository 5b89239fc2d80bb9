#!/usr/bin/env bash
# The place to start: installs what is needed, builds what the demonstration runs (the win64
# product and the host's maker-side tools; no tests, no win32), then runs the system's main
# job: the scanning service under Wine answering a mail server's questions about a folder of
# sample messages; then the updater's job (scripts/demo-update.sh): new virus bases published,
# fetched unattended by tavroupw.exe and taken in by the running service.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

./scripts/setup.sh
./scripts/build.sh host:tools win64:product

echo
echo "== what was built =="
for f in service/host/TavroCom.exe marshal/TavroMail.dll engine/tavro32.dll \
         updater/app/tavroupw.exe; do
  [ -f "build/win64/$f" ] || continue
  kind="$(objdump -f "build/win64/$f" | sed -n 's/.*file format //p' | head -n 1)"
  printf '  %-40s %s\n' "build/win64/$f" "$kind"
done
for f in build/host/tools/*/*; do
  [ -f "$f" ] && [ -x "$f" ] && printf '  %-40s %s\n' "$f" "maker-side tool (Linux)"
done

echo
echo "== sample virus bases of the reference engine =="
for f in "$root"/build/win64/bases/*.vdb; do
  "$root/build/host/tools/tvbase/tvbase" --dump "$f" | head -n 1 | sed "s|$root/||"
done

samples="$root/build/demo-mail"
rm -rf "$samples"
echo
echo "== sample messages in $samples =="
./scripts/make-samples.sh "$samples" >/dev/null
ls "$samples"

echo
echo "== the scanning service =="
trap './scripts/service.sh down >/dev/null 2>&1 || true' EXIT
./scripts/service.sh up
echo
echo "== verdicts (tvscan, another process, through TavroMail.dll) =="
./scripts/service.sh scan "$samples"/*.eml
echo
echo "== engine and bases =="
./scripts/service.sh info
echo
echo "== end of tvcom.log =="
./scripts/service.sh log | tail -n 25
echo
./scripts/service.sh down
trap - EXIT

echo
echo "== the updater's job =="
./scripts/demo-update.sh
echo "demo: done"
