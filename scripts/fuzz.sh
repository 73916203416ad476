#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each on a copy of its
# seed corpus (fuzz/corpus/<target>/, with fuzz/dict/<target>.dict when there
# is one). Any finding (crash, sanitizer report, broken invariant, leak,
# time-out) fails the run; the input that caused it is kept in
# build-fuzz/fuzz-run/<target>/.
#   scripts/fuzz.sh                          every target for 20 seconds
#   scripts/fuzz.sh 600 fuzz_command_line    the named targets for 10 minutes
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --fuzz

seconds=${1:-20}
if [ $# -gt 0 ]; then shift; fi
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBURNWRIGHT_FUZZ=ON -DBURNWRIGHT_TESTS=OFF -DBURNWRIGHT_BENCH=OFF -DBURNWRIGHT_GUI=OFF
cmake --build "$build" -j"$(nproc)" --target fuzz_all

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && targets+=("$(basename "$exe")")
  done
fi

passed=0
failed=0
for t in "${targets[@]}"; do
  work="$build/fuzz-run/$t"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  name=${t#fuzz_}
  if [ -d "fuzz/corpus/$name" ]; then cp -R "fuzz/corpus/$name/." "$work/corpus/"; fi
  extra=()
  if [ -f "fuzz/dict/$name.dict" ]; then extra+=("-dict=fuzz/dict/$name.dict"); fi
  if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/" "${extra[@]}" "$work/corpus" >"$work/log" 2>&1; then
    passed=$((passed + 1))
    stats=$(grep -E '^#[0-9]+' "$work/log" | tail -n 1 | sed -E 's/^#([0-9]+)[[:space:]]+[A-Z]+[[:space:]]+/\1 runs, /')
    echo "$t: no finding ($stats)"
  else
    failed=$((failed + 1))
    echo "$t: FINDING, log and input in $work/"
    tail -n 60 "$work/log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
