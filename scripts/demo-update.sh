#!/usr/bin/env bash
# The updater's half of the demonstration: a maker publishes two releases of the reference
# engine's virus bases, nginx on 127.0.0.1 serves them, the scanning service runs on the first
# release, and tavroupw.exe, unattended, brings the second one in; the service reloads through
# its update flag file and names the sample that only the second release knows.
#
#   scripts/demo-update.sh      (after scripts/build.sh host:tools win64:product)
#
# Works in build/demo-update; the service prefix is the one of scripts/service.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
tools="$root/build/host/tools"
build="$root/build/win64"
prefix="$build/serviceprefix"
app_unix="$prefix/drive_c/Program Files/Tavro"
app_win='C:\Program Files\Tavro'
work="$root/build/demo-update"
servers="$work/servers"
area_path=tavro                 # the area is served at /tavro/windows/ (the list adds "windows")
flag_check_ms=1000              # the service's flag-file check interval during the demo
updater_seconds=300             # longest wait for one updater run
reload_seconds=60               # longest wait for the service to take the new bases
sample_mark="Tavro.Sample.Mailer.B"

fail() { echo "demo-update: $*" >&2; exit 1; }

for f in "$tools/tvbase/tvbase" "$tools/tvpublish/tvpublish" "$tools/tvsign/tvsign"; do
  [ -x "$f" ] || fail "$f is missing: run ./scripts/build.sh host:tools first"
done
[ -d "$build/bases" ] || fail "$build/bases is missing: run ./scripts/build.sh win64:product first"

display_state="$work/xvfb.state"
stop_servers() {
  tests/support/http_servers.sh stop "$servers" >/dev/null 2>&1 || true
  scripts/xvfb.sh stop "$display_state" >/dev/null 2>&1 || true
}
trap './scripts/service.sh down >/dev/null 2>&1 || true; stop_servers' EXIT

rm -rf "$work"
mkdir -p "$work/release1" "$work/release2" "$work/source2" "$work/mail"

# A display of its own for the updater's window and tray icon (hidden with /ST, but Wine's
# windows need an X server). Wine's desktop process starts with the first program of the
# prefix's session, the service included, and keeps the display it found then: so first.
# A session left running (service.sh up by hand) is ended for the same reason.
scripts/wine.sh stop "$prefix"
scripts/xvfb.sh start "$display_state" 2>/dev/null
export DISPLAY="$(sed -n 's/^DISPLAY=//p' "$display_state")"

# --- the maker's side -------------------------------------------------------------------------

# Release 1: the bases the build made (and the service installs). Release 2: the same main
# base and the daily base with the records of engine/bases/next/ added.
cp "$build/bases/tvrmain.vdb" "$build/bases/tvrtoday.vdb" "$work/release1/"
cp "$build/bases/tvrmain.vdb" "$work/release2/"
cat engine/bases/tvrtoday.txt engine/bases/next/tvrtoday-added.txt > "$work/source2/tvrtoday.txt"
ln -s "$root/engine/bases/samples" "$work/source2/samples"   # files named by "file" records
"$tools/tvbase/tvbase" "$work/source2/tvrtoday.txt" "$work/release2/tvrtoday.vdb"
for r in release1 release2; do
  printf '+tvrmain.vdb\n+tvrtoday.vdb\n' > "$work/$r/MANIFEST"
done

echo "== two releases of the virus bases =="
for r in release1 release2; do
  echo "$r:"
  for f in "$work/$r"/*.vdb; do
    "$tools/tvbase/tvbase" --dump "$f" | head -n 1 | sed "s|$work/||; s|^|  |"
  done
done

./scripts/make-samples.sh "$work/mail" >/dev/null
sample="$work/mail/mailer-b.eml"

echo
echo "== nginx on 127.0.0.1 serving release 1 =="
tests/support/http_servers.sh start "$servers"
# shellcheck disable=SC1091
. "$servers/servers.env"
area="$servers/www/$area_path/windows"
server_url="http://127.0.0.1:$NGINX_PORT/$area_path"
mkdir -p "$area"
"$tools/tvpublish/tvpublish" build "$work/release1" --out "$area" \
  --timestamp "$(date -u -d '1 day ago' +%Y%m%d%H%M%S)" --release 1
echo "update area $server_url/windows/: $(cd "$area" && ls | tr '\n' ' ')"
echo "signed statement: $("$tools/tvsign/tvsign" verify-area "$area" | tr '\n' ' ')"

# The server list: signed, in the layout for the product's own servers. (An http:// address
# given as the update URL setting is ignored: only a folder may be named there.)
"$tools/tvsign/tvsign" make-list "$work/custom.tvl" --layout custom "demo=$server_url"
echo "server list custom.tvl: $("$tools/tvsign/tvsign" verify-list "$work/custom.tvl")"

echo
echo "== the scanning service on release 1 =="
./scripts/service.sh set UpdatePeriod "$flag_check_ms"
./scripts/service.sh up
./scripts/service.sh info
before_records="$(./scripts/service.sh info | tr -d '\r')"
./scripts/service.sh scan "$sample"

[ -f "$app_unix/tavroupw.exe" ] ||
  fail "tavroupw.exe is not built (run ./scripts/build.sh win64:product): no update to show"
cp "$work/custom.tvl" "$app_unix/"

echo
echo "== the maker publishes release 2 over release 1 =="
rm -rf "$area" && mkdir -p "$area"
"$tools/tvpublish/tvpublish" build "$work/release2" --previous "$work/release1" --out "$area" \
  --release 2
echo "update area $server_url/windows/: $(cd "$area" && ls | tr '\n' ' ')"
echo "signed statement: $("$tools/tvsign/tvsign" verify-area "$area" | tr '\n' ' ')"
access_before="$(wc -l < "$servers/access.log")"
find "$prefix/drive_c/users" -name tavroupw.log -delete 2>/dev/null || true

echo
echo "== tavroupw.exe /GO /ST /NI /DIR:... /RP (unattended, silent) =="
set +e
timeout "$updater_seconds" ./scripts/wine.sh run "$prefix" "$app_win\\tavroupw.exe" \
  /GO /ST /NI "/DIR:$app_win" /RP
code=$?
set -e
# Wine hands the shell the low byte of the 32-bit exit code: name the program's own codes.
case "$code" in
  44) echo "exit code: 300 (44 as seen here)" ;;
  255) echo "exit code: -1 (255 as seen here)" ;;
  124) echo "no exit code: the updater was stopped after $updater_seconds s" ;;
  *) echo "exit code: $code" ;;
esac
log="$(find "$prefix/drive_c/users" -name tavroupw.log -print -quit 2>/dev/null || true)"
echo
echo "== end of the updater's log ($(basename "${log:-tavroupw.log}")) =="
if [ -n "$log" ]; then tail -n 25 "$log" | tr -d '\r'; else echo "(no log written)"; fi
echo
echo "== nginx access lines of the run =="
tail -n +"$((access_before + 1))" "$servers/access.log"

echo
echo "== the service takes the new bases (flag file checked every $flag_check_ms ms) =="
reloaded=""
if [ "$code" -eq 0 ]; then
  for _ in $(seq "$reload_seconds"); do
    now="$(./scripts/service.sh info | tr -d '\r')"
    if [ "$now" != "$before_records" ]; then reloaded=1; break; fi
    sleep 1
  done
fi
./scripts/service.sh info
[ -n "$reloaded" ] || echo "demo-update: the service reports no new bases" >&2
verdict="$(./scripts/service.sh scan "$sample")"
echo "$verdict"
./scripts/service.sh down
trap - EXIT
stop_servers
if [ "$code" -ne 0 ] || ! grep -qF "$sample_mark" <<<"$verdict"; then
  fail "the update did not bring $sample_mark in (exit code $code)"
fi
echo "demo-update: done"
