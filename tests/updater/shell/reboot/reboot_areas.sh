#!/usr/bin/env bash
# Update areas and signed server lists for the reboot prompt's program tests, beside the nginx
# of the HTTP server fixture (tests/support/http_servers.sh, started first):
#   reboot_areas.sh start FIXTURE_DIR TVPUBLISH KEYTOOL KEYDIR RESTART_PROGRAM
#   reboot_areas.sh stop FIXTURE_DIR
# start publishes two releases under www/reboot/ and signs one server list for each into
# FIXTURE_DIR/reboot/lists/:
#   needs.tvl  a daily base and a signed program run by the installation that exits with 1
#              (a restart request)
#   plain.tvl  the daily base alone (no restart)
set -euo pipefail

cmd="${1:-}"
fixture="${2:-}"
[ -n "$cmd" ] && [ -n "$fixture" ] || {
  echo "usage: reboot_areas.sh start FIXTURE_DIR TVPUBLISH KEYTOOL KEYDIR RESTART_PROGRAM | stop FIXTURE_DIR" >&2
  exit 2
}
work="$fixture/reboot"
www="$fixture/www/reboot"
if [ "$cmd" = stop ]; then
  rm -rf "$work" "$www"
  exit 0
fi
[ "$cmd" = start ] || { echo "reboot_areas: unknown command $cmd" >&2; exit 2; }
tvpublish="${3:-}"
keytool="${4:-}"
keydir="${5:-}"
program="${6:-}"
[ -x "$tvpublish" ] || { echo "reboot_areas: $tvpublish is missing (scripts/build.sh host)" >&2; exit 1; }
[ -x "$keytool" ] && [ -f "$keydir/text-key.pem" ] || {
  echo "reboot_areas: key tool or key set missing ($keytool, $keydir)" >&2; exit 1; }
[ -f "$program" ] || { echo "reboot_areas: $program is missing" >&2; exit 1; }
# shellcheck disable=SC1091
. "$fixture/servers.env"

rm -rf "$work" "$www"
mkdir -p "$work/releases/needs" "$work/releases/plain" "$work/lists" "$www"
head -c 4096 /dev/zero | tr '\0' 'd' >"$work/releases/needs/tvrtoday.vdb"
cp "$work/releases/needs/tvrtoday.vdb" "$work/releases/plain/tvrtoday.vdb"
cp "$program" "$work/releases/needs/restart.exe"
printf '+tvrtoday.vdb\n!restart.exe|exit=1\n' >"$work/releases/needs/MANIFEST"
printf '+tvrtoday.vdb\n' >"$work/releases/plain/MANIFEST"

for release in needs plain; do
  "$tvpublish" build "$work/releases/$release" --out "$www/$release/windows" --timestamp 200 >/dev/null
  "$keytool" make-list "$keydir/text-key.pem" "$work/lists/$release.tvl" custom \
    "$release=http://127.0.0.1:$NGINX_PORT/reboot/$release"
done
