#!/usr/bin/env bash
# Runs the scanning service of the win64 build under Wine, the way a hosting machine runs it,
# and talks to it like the mail server does.
#
#   service.sh up            install into a private prefix, register, start the service
#   service.sh scan FILE...  one verdict line per file (Linux paths)
#   service.sh info          engine version, record count and newest base of the generation
#                            in use, then the log's last generation line and, when a reload
#                            failed after it, the last reload-failed line
#   service.sh log           print tvcom.log
#   service.sh set NAME VALUE   write one value of the service's registry settings (numbers
#                            as 32-bit numbers; EnginePath, BasesPath, UpdateFlagFile as
#                            strings); a running service reloads them after 5 quiet seconds
#   service.sh down          stop and unregister the service, end the wine server
#
# The prefix is build/win64/serviceprefix; the product (the updater tavroupw.exe too, when it
# is built) is installed in "C:\Program Files\Tavro" inside it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/win64"
prefix="$build/serviceprefix"
export WINEPREFIX="$prefix" WINEDEBUG="${TAVRO_WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
WINE64=/usr/lib/wine/wine64
app_unix="$prefix/drive_c/Program Files/Tavro"
app_win='C:\Program Files\Tavro'

wine_run() { "$root/scripts/wine.sh" run "$prefix" "$@"; }

config_key='HKLM\SOFTWARE\TavroCom\Config'

log_file() { printf '%s/tvcom.log' "$app_unix"; }

# The updater of the build, when it has been built.
updater_exe() {
  local f="$build/updater/app/tavroupw.exe"
  [ -f "$f" ] || f="$(find "$build/updater" -name tavroupw.exe -print -quit 2>/dev/null || true)"
  [ -n "$f" ] && [ -f "$f" ] && printf '%s\n' "$f"
}

need_built() {
  local f
  for f in "$build/service/host/TavroCom.exe" "$build/marshal/TavroMail.dll" \
           "$build/engine/tavro32.dll" "$build/tools/tvscan/tvscan.exe"; do
    [ -f "$f" ] || return 1
  done
}

install_product() {
  mkdir -p "$app_unix"
  cp -f "$build/service/host/TavroCom.exe" "$build/marshal/TavroMail.dll" \
        "$build/engine/tavro32.dll" "$build/tools/tvscan/tvscan.exe" "$app_unix/"
  local updater
  if updater="$(updater_exe)"; then cp -f "$updater" "$app_unix/"; fi
  local bases
  bases="$(find "$build/bases" -maxdepth 1 -name "*.vdb" 2>/dev/null | sort)"
  [ -n "$bases" ] || { echo "service: no virus bases (*.vdb) in $build/bases" >&2; exit 1; }
  while IFS= read -r f; do cp -f "$f" "$app_unix/"; done <<<"$bases"
}

# Waits until the log shows a line, at most N seconds.
wait_for_log() {
  local text="$1" seconds="$2" i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -qF "$text" "$(log_file)" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# One registration step. In a prefix prepared a moment before, Wine has refused to start the
# program once ("ShellExecuteEx failed: Internal error.") although nothing had changed: a failed
# step is said and made once more; registering twice is harmless.
register_step() {
  wine_run "$@" && return 0
  echo "service: $* failed; trying once more" >&2
  sleep 1
  wine_run "$@"
}

up() {
  "$root/scripts/setup.sh"
  need_built || "$root/scripts/build.sh" win64:product
  "$root/scripts/wine.sh" start "$prefix"
  install_product
  register_step regsvr32 /s "$app_win\\TavroMail.dll" ||
    { echo "service: registration of the proxy library failed" >&2; exit 1; }
  register_step "$app_win\\TavroCom.exe" /RegService ||
    { echo "service: registration failed" >&2; exit 1; }
  local before=0
  [ -f "$(log_file)" ] && before="$(grep -c 'Tavro ScanMail Service started' "$(log_file)" || true)"
  wine_run net start TavroCom >/dev/null 2>&1 || true
  local i
  for ((i = 0; i < 300; i++)); do
    local now
    now="$(grep -c 'Tavro ScanMail Service started' "$(log_file)" 2>/dev/null || true)"
    [ "${now:-0}" -gt "$before" ] && { echo "service: TavroCom is running (log: $(log_file))"; return 0; }
    sleep 0.1
  done
  echo "service: TavroCom did not start; its log:" >&2
  cat "$(log_file)" >&2 || true
  exit 1
}

scan() {
  [ $# -gt 0 ] || { echo "usage: service.sh scan FILE..." >&2; exit 2; }
  local args=() f abs absolute
  for f in "$@"; do
    [ -e "$f" ] || echo "service: note: $f does not exist" >&2
  done
  # One realpath for all the files: a process per file would cost more than their scans.
  mapfile -d '' -t absolute < <(realpath -m -z -- "$@")
  for abs in "${absolute[@]}"; do
    # Wine shows the Linux file system as drive Z:.
    args+=("Z:${abs//\//\\}")
  done
  wine_run "$app_win\\tvscan.exe" "${args[@]}"
}

info() {
  wine_run "$app_win\\tvscan.exe" --info
  local log; log="$(log_file)"
  [ -f "$log" ] || return 0
  # The generation that took over last, and a reload that failed after it (the generation in
  # use is then still that one).
  grep -a -E '\] (Generation [0-9]+ in use|RELOAD FAILED)' "$log" | tr -d '\r' |
    awk '/ in use:/ { use = $0; failed = "" } /RELOAD FAILED/ { failed = $0 }
         END { if (use != "") print use; if (failed != "") print failed }' || true
}

show_log() { cat "$(log_file)"; }

set_value() {
  [ $# -eq 2 ] || { echo "usage: service.sh set NAME VALUE" >&2; exit 2; }
  local name="$1" value="$2" type=REG_DWORD
  case "$name" in
    EnginePath|BasesPath|UpdateFlagFile) type=REG_SZ ;;
    *) [[ "$value" =~ ^[0-9]+$ ]] || { echo "service: $name takes a number" >&2; exit 2; } ;;
  esac
  # A persistent server: one started by "run" alone would end a service started later.
  "$root/scripts/wine.sh" start "$prefix"
  wine_run reg add "$config_key" /v "$name" /t "$type" /d "$value" /f >/dev/null ||
    { echo "service: writing $name failed" >&2; exit 1; }
  echo "service: $name = $value"
}

down() {
  if [ -d "$prefix" ]; then
    wine_run net stop TavroCom >/dev/null 2>&1 || true
    wait_for_log "Service stopped" 15 || true
    wine_run "$app_win\\TavroCom.exe" /UnregServer || true
    wine_run regsvr32 /s /u "$app_win\\TavroMail.dll" || true
    "$root/scripts/wine.sh" stop "$prefix"
  fi
  echo "service: TavroCom stopped and unregistered"
}

cmd="${1:-}"
[ $# -gt 0 ] && shift
case "$cmd" in
  up) up ;;
  scan) scan "$@" ;;
  info) info ;;
  log) show_log ;;
  set) set_value "$@" ;;
  down) down ;;
  *) echo "usage: service.sh up|scan FILE...|info|log|set NAME VALUE|down" >&2; exit 2 ;;
esac
