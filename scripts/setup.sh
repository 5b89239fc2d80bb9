#!/usr/bin/env bash
# Installs everything the project builds, runs and tests with (Debian packages), idempotently,
# and prepares a private Wine prefix on request.
#
#   scripts/setup.sh                 install missing packages (quick when all are present)
#   scripts/setup.sh --prefix DIR    also make DIR a ready Wine prefix (init, services settled,
#                                    fonts copied); DIR is created when absent
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools
  wine wine64 libwine-dev
  lzma-dev
  googletest cmake ninja-build g++ make binutils
  xvfb imagemagick
  nginx tinyproxy
  openssl libssl-dev osslsigncode
  clang libclang-rt-14-dev clang-format
  libz-mingw-w64-dev
  libdivsufsort-dev bsdiff xz-utils zlib1g-dev
  fonts-wine xdotool zip unzip
  ccache
  libunicorn-dev
  clamav clamav-daemon clamdscan   # the peer of bench/mail_throughput only
)

log() { printf 'setup: %s\n' "$*" >&2; }

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || printf '%s\n' "$p"
  done
}

install_packages() {
  local missing
  mapfile -t missing < <(missing_packages)
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  log "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  mapfile -t missing < <(missing_packages)
  if [ "${#missing[@]}" -ne 0 ]; then
    log "still missing after install: ${missing[*]}"
    exit 1
  fi
}

# nginx and tinyproxy are started by the tests themselves on 127.0.0.1, and the mail benchmark
# runs its own clamd with its own database: their system services stay out of the way.
quiet_services() {
  local entry s script
  for entry in nginx tinyproxy clamd:clamav-daemon freshclam:clamav-freshclam; do
    s="${entry%%:*}" script="${entry#*:}"
    if command -v "$s" >/dev/null 2>&1 && pgrep -x "$s" >/dev/null 2>&1; then
      if [ -x "/etc/init.d/$script" ]; then "/etc/init.d/$script" stop >/dev/null 2>&1 || true; fi
    fi
  done
}

prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    *) log "unknown argument: $1"; exit 2 ;;
  esac
done

install_packages
quiet_services
if [ -n "$prefix" ]; then
  "$(dirname "$0")/wine.sh" prepare "$prefix"
fi
