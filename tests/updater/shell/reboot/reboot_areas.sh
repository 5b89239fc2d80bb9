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

# shellcheck source=../../../support/area_fixture.sh
. "$(dirname "$0")/../../../support/area_fixture.sh"
area_begin reboot_areas reboot RESTART_PROGRAM "$@"
program="${area_extra[0]:-}"
[ -f "$program" ] || { echo "reboot_areas: $program is missing" >&2; exit 1; }
mkdir -p "$work/releases/needs" "$work/releases/plain"
head -c 4096 /dev/zero | tr '\0' 'd' >"$work/releases/needs/tvrtoday.vdb"
cp "$work/releases/needs/tvrtoday.vdb" "$work/releases/plain/tvrtoday.vdb"
cp "$program" "$work/releases/needs/restart.exe"
printf '+tvrtoday.vdb\n!restart.exe|exit=1\n' >"$work/releases/needs/MANIFEST"
printf '+tvrtoday.vdb\n' >"$work/releases/plain/MANIFEST"

for release in needs plain; do
  "$tvpublish" build "$work/releases/$release" --out "$www/$release/windows" --timestamp 200 \
    --release 100 --keys "$keydir" >/dev/null
  area_list "$release.tvl" "$release=http://127.0.0.1:$NGINX_PORT/reboot/$release"
done
