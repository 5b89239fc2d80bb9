#!/usr/bin/env bash
# Runs Windows programs of the win64 build under Wine in a private prefix.
#
#   wine.sh prepare PREFIX          make PREFIX a ready prefix (init, services settled, fonts)
#   wine.sh start PREFIX            prepare, then start a persistent wine server for PREFIX
#                                   (its desktop keeps the DISPLAY of this start: give one
#                                   when programs are to open windows)
#   wine.sh stop PREFIX             end that server and every Wine process of PREFIX
#   wine.sh run PREFIX PROGRAM ...  run a program (prepares the prefix first when needed)
#
# Never touches the user's ~/.wine.
set -euo pipefail

WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER="$(command -v wineserver || echo /usr/lib/wine/wineserver)"

usage() { echo "usage: wine.sh prepare|start|stop|run PREFIX [PROGRAM ARGS...]" >&2; exit 2; }

[ $# -ge 2 ] || usage
cmd="$1"
prefix="$2"
shift 2
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
export WINEPREFIX="$prefix"
export WINEDEBUG="${TAVRO_WINEDEBUG:--all}"
# No Mono or Gecko installers: nothing here needs them and there is no network to fetch them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

prepare() {
  [ -f "$prefix/.tavro-ready" ] && return 0
  # Several test processes may start at once: one prepares, the others wait for it.
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.tavro-ready" ]; then
    echo "wine: preparing prefix $prefix" >&2
    "$WINE64" wineboot --init >/dev/null 2>&1 || true
    "$WINESERVER" -w || true
    [ -f "$prefix/system.reg" ] || { echo "wine: wineboot did not create $prefix" >&2; exit 1; }
    # A crashing program ends at once instead of waiting in the debugger.
    "$WINE64" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
      >/dev/null 2>&1 || true
    "$WINESERVER" -w || true
    mkdir -p "$prefix/drive_c/windows/Fonts"
    cp -n /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
    touch "$prefix/.tavro-ready"
  fi
  flock -u 9
  exec 9>&-
}

# The wine server of a prefix works in a folder named after the prefix's device and inode.
server_running() {
  local tag pid
  tag="server-$(stat -c %D "$prefix")-$(printf %x "$(stat -c %i "$prefix")")"
  for pid in $(pgrep wineserver 2>/dev/null); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in */"$tag") return 0 ;; esac
  done
  return 1
}

# Starts the server and the prefix's own services with their output on /dev/null: services
# started by a test program would inherit its output pipe and keep the test runner waiting.
start_server() {
  local persist="$1"
  exec 8>"$prefix.server.lock"
  flock 8
  if ! server_running; then
    "$WINESERVER" "$persist" </dev/null >/dev/null 2>&1 || true
    "$WINE64" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    # The prefix's desktop process starts now and keeps this display for the server's life.
    echo "${DISPLAY:-}" >"$prefix.server.display"
  fi
  flock -u 8
  exec 8>&-
}

# One case of a gtest program (its command holds --gtest_filter=). On a loaded machine Wine
# has, once in some thousand starts, ended such a process within a few hundredths of a second
# with a failure status and not one byte of output (WINEDEBUG=-all silences Wine's own
# messages): the case never ran. gtest prints its banner before any case, and a crash makes
# Wine print the exception, so a failed run with both outputs empty that ended within a second
# is said on standard error, with its status, and started once more; every other outcome is
# the case's own.
run_test_case() {
  local out err rc=0 started ms
  out="$(mktemp)"
  err="$(mktemp)"
  started="$(date +%s%N)"
  "$WINE64" "$@" > >(tee "$out") 2> >(tee "$err" >&2) || rc=$?
  ms=$((($(date +%s%N) - started) / 1000000))
  wait
  if [ "$rc" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ "$ms" -lt 1000 ]; then
    rm -f "$out" "$err"
    echo "wine.sh: $1 ended with status $rc after $ms ms before it printed anything;" \
      "started once more" >&2
    exec "$WINE64" "$@"
  fi
  rm -f "$out" "$err"
  return "$rc"
}

# Whether the X display NAME (":N" or ":N.S") is served: its socket exists.
display_alive() {
  local number="${1#*:}"
  number="${number%%.*}"
  [ -n "$number" ] && [ -S "/tmp/.X11-unix/X$number" ]
}

# A program that opens windows on the prefix's own desktop uses the display its wine server's
# desktop process was started with, not the caller's. When that display is missing or gone,
# says so (and how to mend it) before the program fails on its first window.
check_server_display() {
  [ -n "${DISPLAY:-}" ] && [ -f "$prefix.server.display" ] || return 0
  local recorded
  recorded="$(cat "$prefix.server.display")"
  if [ -z "$recorded" ]; then
    echo "wine.sh: the wine server of $prefix was started without a display: windows on" \
      "the prefix's default desktop cannot open (CreateWindow fails with error 1400; desktops" \
      "of their own, as the window tests make, are not affected). To run a windowed program" \
      "there, restart the server with a display: scripts/wine.sh stop $prefix;" \
      "DISPLAY=$DISPLAY scripts/wine.sh start $prefix" >&2
  elif ! display_alive "$recorded"; then
    echo "wine.sh: the wine server of $prefix was started on display $recorded, which has" \
      "ended: windows on the prefix's default desktop cannot open. Restart the server with a" \
      "display: scripts/wine.sh stop $prefix; DISPLAY=$DISPLAY scripts/wine.sh start $prefix" >&2
  fi
}

case "$cmd" in
  prepare) prepare ;;
  start)
    # Persistent until "stop": process start is quick and services stay alive.
    prepare
    start_server -p
    ;;
  stop)
    "$WINESERVER" -k >/dev/null 2>&1 || true
    rm -f "$prefix.server.display"
    ;;
  run)
    [ $# -ge 1 ] || usage
    prepare
    # Without a session started by "start", keep a server for a minute of idleness.
    server_running || start_server -p60
    case " $* " in
      # Window tests open their windows on desktops of their own.
      *" --gtest_filter="*) run_test_case "$@" ;;
      *) check_server_display; exec "$WINE64" "$@" ;;
    esac
    ;;
  *) usage ;;
esac
