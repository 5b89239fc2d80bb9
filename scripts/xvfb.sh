#!/usr/bin/env bash
# A virtual X display for windows under test.
#
#   xvfb.sh start STATE_FILE [DISPLAY_NUMBER]   starts Xvfb (1280x1024, 24 bits) on the given
#                                               display (default: the first free from 90) and
#                                               writes DISPLAY=:N and PID=... to STATE_FILE
#   xvfb.sh stop STATE_FILE                     ends the Xvfb that start recorded
#
# A display already served by the Xvfb of the same state file is kept. Used as the CTest
# fixture tavro_display; the tests find the display in their DISPLAY environment.
set -euo pipefail

cmd="${1:-}"
state="${2:-}"
[ -n "$cmd" ] && [ -n "$state" ] || {
  echo "usage: xvfb.sh start STATE_FILE [DISPLAY_NUMBER] | stop STATE_FILE" >&2; exit 2; }
mkdir -p "$(dirname "$state")"

recorded() { sed -n "s/^$1=//p" "$state" 2>/dev/null | head -n 1; }

alive() {
  local pid
  pid="$(recorded PID)"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = Xvfb ]
}

display_free() { [ ! -e "/tmp/.X$1-lock" ] && [ ! -e "/tmp/.X11-unix/X$1" ]; }

case "$cmd" in
  start)
    number="${3:-}"
    if alive && { [ -z "$number" ] || [ "$(recorded DISPLAY)" = ":$number" ]; }; then
      echo "xvfb: display $(recorded DISPLAY) already running" >&2
      exit 0
    fi
    if [ -z "$number" ]; then
      number=90
      while ! display_free "$number"; do number=$((number + 1)); done
    elif ! display_free "$number"; then
      echo "xvfb: display :$number is taken by another server" >&2
      exit 1
    fi
    log="${state%.*}.log"
    Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >"$log" 2>&1 </dev/null &
    pid=$!
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$number" ] && break
      kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
      sleep 0.1
    done
    [ -e "/tmp/.X11-unix/X$number" ] || { echo "xvfb: display :$number did not come up" >&2; kill "$pid"; exit 1; }
    printf 'DISPLAY=:%s\nPID=%s\n' "$number" "$pid" >"$state"
    echo "xvfb: display :$number (pid $pid)" >&2
    ;;
  stop)
    if alive; then
      pid="$(recorded PID)"
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$state"
    ;;
  *)
    echo "usage: xvfb.sh start STATE_FILE [DISPLAY_NUMBER] | stop STATE_FILE" >&2
    exit 2
    ;;
esac
