#!/usr/bin/env bash
# Installs what is missing, builds the program in Release and starts it on
# the embedded database under the user's data location. The server is left
# out: scripts/server.sh builds it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${KALVENTO_RUN_BUILD_DIR:-$ROOT/build/release}"

"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" "$BUILD_DIR" Release -DKALVENTO_BUILD_TESTS=OFF -DKALVENTO_BUILD_BENCH=OFF \
  -DKALVENTO_BUILD_SERVER=OFF

exec "$BUILD_DIR/src/host/Kalvento" "$@"
