#!/usr/bin/env bash
# Set-up, build and the whole test suite.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer (race detector) build in build-tsan/ of the
#                                test folders whose code starts threads (platform, log,
#                                records, workflows, app, e2e: the real programs); any
#                                report fails the test that caused it
# The sanitizer builds, and every build in CI, keep line tables only (-g1):
# reports still name file and line, and the build takes about a third less.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "${1:-}" in
  --sanitize)
    build=build-asan
    flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DBURNWRIGHT_SANITIZE=ON
           -DBURNWRIGHT_BENCH=OFF -DBURNWRIGHT_GUI=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --tsan)
    build=build-tsan
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
           -DBURNWRIGHT_TSAN=ON -DBURNWRIGHT_BENCH=OFF -DBURNWRIGHT_GUI=OFF
           "-DBURNWRIGHT_TEST_LAYERS=platform;log;records;workflows;app;e2e")
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
    ;;
esac
if [ "${CI:-}" = "true" ]; then
  flags+=(-DBURNWRIGHT_WERROR=ON)
  if [ "$build" = build ]; then flags+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"); fi
fi

cmake -S . -B "$build" "${flags[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
