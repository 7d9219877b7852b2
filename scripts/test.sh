#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${KALVENTO_TEST_BUILD_DIR:-$ROOT/build/test}"

"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" "$BUILD_DIR" RelWithDebInfo -DKALVENTO_BUILD_TESTS=ON -DKALVENTO_BUILD_BENCH=ON

cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" "$@"
