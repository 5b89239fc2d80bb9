#!/usr/bin/env bash
# Configures (once) and builds the three builds into build/host, build/win32 and build/win64.
#   scripts/build.sh [BUILD[:TARGET]]...     default: all three builds, whole
# BUILD is host, win32 or win64; TARGET one target of that build, for example the aggregates
# "product" (Windows builds: what gets installed) and "tools" (host: the maker-side programs):
#   scripts/build.sh host:tools win64:product
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
requests=("$@")
[ ${#requests[@]} -gt 0 ] || requests=(host win32 win64)
jobs="${TAVRO_JOBS:-$(nproc)}"

# Compiles go through ccache when it is installed (see cmake/ccache-launcher.sh); the launcher
# is recorded at configure time, so a plain `cmake --build` uses it too.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$root/cmake/ccache-launcher.sh"
            -DCMAKE_CXX_COMPILER_LAUNCHER="$root/cmake/ccache-launcher.sh")
fi

# configure BUILD: makes build/BUILD once.
configure() {
  local t="$1" dir="$root/build/$1"
  local args=(-S "$root" -B "$dir" -G Ninja "${launcher[@]}")
  case "$t" in
    host) ;;
    win32|win64) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$t.cmake") ;;
    *) echo "build: unknown build '$t' (host, win32 or win64)" >&2; exit 2 ;;
  esac
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "build: configuring $t" >&2
    mkdir -p "$root/build"
    cmake "${args[@]}" >"$root/build/configure-$t.log" 2>&1 || {
      cat "$root/build/configure-$t.log" >&2; exit 1; }
  fi
}

for request in "${requests[@]}"; do
  t="${request%%:*}"
  target=""
  [ "$t" != "$request" ] && target="${request#*:}"
  configure "$t"
  if [ -n "$target" ]; then
    echo "build: building $target of $t" >&2
    cmake --build "$root/build/$t" -j "$jobs" --target "$target"
  else
    echo "build: building $t" >&2
    cmake --build "$root/build/$t" -j "$jobs"
  fi
done
