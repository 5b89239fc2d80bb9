# Shared part of the update-area fixtures (session, program and reboot tests), sourced by each:
# the start/stop command line, the tool checks, the fixture's server ports, a clean work and
# www folder, free ports and signed server lists. Every area fixture is called as
#   NAME.sh start FIXTURE_DIR TVPUBLISH KEYTOOL KEYDIR [EXTRA...]
#   NAME.sh stop FIXTURE_DIR
# and serves its areas under FIXTURE_DIR/www/AREA/ from the nginx of tests/support/http_servers.sh
# (started first).

# area_begin NAME AREA USAGE_EXTRA "$@": reads the command line. Sets work (FIXTURE_DIR/AREA),
# www (FIXTURE_DIR/www/AREA), tvpublish, tvsign, keytool, keydir and area_extra (the arguments after
# KEYDIR). "stop" calls area_on_stop when the fixture defines it, removes both folders and
# ends the script; "start" checks the tools, reads servers.env (NGINX_PORT...), calls
# area_on_stop for what an earlier start left, and leaves work/lists and www empty.
area_begin() {
  local name="$1" area="$2" usage_extra="$3"
  shift 3
  local cmd="${1:-}" fixture="${2:-}"
  if [ -z "$cmd" ] || [ -z "$fixture" ]; then
    echo "usage: $name.sh start FIXTURE_DIR TVPUBLISH KEYTOOL KEYDIR${usage_extra:+ $usage_extra}" \
      "| stop FIXTURE_DIR" >&2
    exit 2
  fi
  work="$fixture/$area"
  www="$fixture/www/$area"
  if [ "$cmd" = stop ]; then
    if declare -F area_on_stop >/dev/null; then area_on_stop; fi
    rm -rf "$work" "$www"
    exit 0
  fi
  [ "$cmd" = start ] || { echo "$name: unknown command $cmd" >&2; exit 2; }
  tvpublish="${3:-}"
  keytool="${4:-}"
  keydir="${5:-}"
  area_extra=("${@:6}")
  # The signer of areas stands beside the publisher in the host build.
  tvsign="$(dirname "$tvpublish")/../tvsign/tvsign"
  if [ ! -x "$tvpublish" ] || [ ! -x "$tvsign" ]; then
    echo "$name: $tvpublish or $tvsign is missing: build the host tools first (scripts/build.sh host)" >&2
    exit 1
  fi
  if [ ! -x "$keytool" ] || [ ! -f "$keydir/text-key.pem" ]; then
    echo "$name: key tool or key set missing ($keytool, $keydir)" >&2
    exit 1
  fi
  # shellcheck disable=SC1091
  . "$fixture/servers.env"
  if declare -F area_on_stop >/dev/null; then area_on_stop; fi
  rm -rf "$work" "$www"
  mkdir -p "$work/lists" "$www"
}

# A loopback port nothing listens on at the time of the call.
area_free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

# area_list FILE NAME=URL...: a server list of the custom layout, signed with the fixture's
# text key, written to work/lists/FILE.
area_list() {
  "$keytool" make-list "$keydir/text-key.pem" "$work/lists/$1" custom "${@:2}"
}
