#!/usr/bin/env bash
# The place to start: installs what is needed, builds the product for every target, then
# runs the system's main job: the scanning service under Wine answering a mail server's
# questions about a folder of sample messages.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

./scripts/setup.sh
./scripts/build.sh host win32 win64

echo
echo "== what was built =="
for t in win32 win64; do
  for f in service/host/TavroCom.exe marshal/TavroMail.dll engine/tavro32.dll; do
    [ -f "build/$t/$f" ] || continue
    kind="$(objdump -f "build/$t/$f" | sed -n 's/.*file format //p' | head -n 1)"
    printf '  %-40s %s\n' "build/$t/$f" "$kind"
  done
done
for f in build/host/tools/*/*; do
  [ -f "$f" ] && [ -x "$f" ] && printf '  %-40s %s\n' "$f" "maker-side tool (Linux)"
done

if [ -x "$root/build/host/tools/tvbase/tvbase" ]; then
  echo
  echo "== sample virus bases of the reference engine =="
  for f in "$root"/build/host/bases/*.vdb; do
    "$root/build/host/tools/tvbase/tvbase" --dump "$f" | head -n 1 | sed "s|$root/||"
  done
fi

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
echo "demo: done"
