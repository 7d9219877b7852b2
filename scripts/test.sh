#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh [ctest args...]             plain build in build/test
#   scripts/test.sh --sanitize [ctest args...]  the suite again under
#       AddressSanitizer and UndefinedBehaviorSanitizer in build/asan; the
#       first report stops the test that made it
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

SANITIZE=0
if [ "${1:-}" = "--sanitize" ]; then
  SANITIZE=1
  shift
fi

"$ROOT/scripts/install-deps.sh"

# Both trees compile in batches of sources (CMake unity builds): each batch
# parses the Qt, QCoro and GoogleTest headers once and emits their inline code
# once, which takes a cold build of either tree to under half its compile time.
# File-local helpers therefore need names unique within their library or test
# program. scripts/build.sh alone keeps one object per source.
UNITY="-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=32"

if [ "$SANITIZE" = 1 ]; then
  BUILD_DIR="${KALVENTO_ASAN_BUILD_DIR:-$ROOT/build/asan}"
  FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
  # The benchmarks measure the plain build only; building them here would
  # only cost CI time.
  # -O0 with line tables: the sanitizers instrument every access, and with
  # the optimiser on top the sanitized build took 2.5 times as long to compile
  # as the plain one (at -O0, 1.3 times); its tests still run in a few minutes.
  # The longest programs (the access table on the server, the server's own)
  # take about five minutes there, and twice that on a loaded machine: a hung
  # test is still stopped, after 25 minutes.
  # Every test program links App's parts; sanitized, each copy of them is
  # about 300 MB, and a copy in each of the suite's programs filled the disk
  # of a CI machine. Here they share one library.
  "$ROOT/scripts/build.sh" "$BUILD_DIR" RelWithDebInfo -DKALVENTO_BUILD_TESTS=ON -DKALVENTO_BUILD_BENCH=OFF $UNITY \
    -DKALVENTO_SHARED_APP_PARTS=ON -DKALVENTO_TEST_TIMEOUT=1500 \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS=$FLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$FLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$FLAGS" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$FLAGS"
  # Leaks are not checked: Qt, fontconfig and the platform plug-ins keep
  # process-lifetime allocations that would drown a real report.
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
else
  BUILD_DIR="${KALVENTO_TEST_BUILD_DIR:-$ROOT/build/test}"
  # Line tables are enough for a failing test's backtrace; full debug
  # information costs a third of the compile time of every CI run.
  "$ROOT/scripts/build.sh" "$BUILD_DIR" RelWithDebInfo -DKALVENTO_BUILD_TESTS=ON -DKALVENTO_BUILD_BENCH=ON $UNITY \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
fi

cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" "$@"
