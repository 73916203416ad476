#!/usr/bin/env bash
# Set-up, build and the whole test suite.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer (race detector) build in build-tsan/; any
#                                report fails the test that caused it
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "${1:-}" in
  --sanitize)
    build=build-asan
    flags=(-DCMAKE_BUILD_TYPE=Debug -DBURNWRIGHT_SANITIZE=ON -DBURNWRIGHT_BENCH=OFF -DBURNWRIGHT_GUI=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ;;
  --tsan)
    build=build-tsan
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBURNWRIGHT_TSAN=ON -DBURNWRIGHT_BENCH=OFF -DBURNWRIGHT_GUI=OFF)
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
    ;;
esac
if [ "${CI:-}" = "true" ]; then flags+=(-DBURNWRIGHT_WERROR=ON); fi

cmake -S . -B "$build" "${flags[@]}"
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
