#!/bin/sh
# Compiler launcher used by scripts/build.sh when ccache is installed. Paths under the source
# tree are made relative and the working folder is left out of the hash, so that several work
# trees of the project share one cache.
root="$(cd "$(dirname "$0")/.." && pwd)"
CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 exec ccache "$@"
