#!/usr/bin/env bash
# Configures (once) and builds the three builds into build/host, build/win32 and build/win64.
#   scripts/build.sh [host|win32|win64]...     default: all three
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(host win32 win64)
jobs="${TAVRO_JOBS:-$(nproc)}"

# Compiles go through ccache when it is installed (see cmake/ccache-launcher.sh); the launcher
# is recorded at configure time, so a plain `cmake --build` uses it too.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$root/cmake/ccache-launcher.sh"
            -DCMAKE_CXX_COMPILER_LAUNCHER="$root/cmake/ccache-launcher.sh")
fi

for t in "${targets[@]}"; do
  dir="$root/build/$t"
  args=(-S "$root" -B "$dir" -G Ninja "${launcher[@]}")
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
  echo "build: building $t" >&2
  cmake --build "$dir" -j "$jobs"
done
