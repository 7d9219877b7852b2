#!/usr/bin/env bash
# Configures and builds one build folder. Used by run.sh and test.sh.
# KALVENTO_BUILD_JOBS caps the parallel jobs (default: one per core).
#   scripts/build.sh <build-dir> <build-type> [extra cmake args...]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="$1"; shift
BUILD_TYPE="$1"; shift

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "$@"
fi
cmake --build "$BUILD_DIR" --parallel "${KALVENTO_BUILD_JOBS:-$(nproc)}"
