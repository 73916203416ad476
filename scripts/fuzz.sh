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

# One target per core at a time: each runs alone for its time, and the whole
# takes the time of the targets divided by the cores.
run_one() {
  local t=$1 work="$build/fuzz-run/$1" name=${1#fuzz_}
  rm -rf "$work"
  mkdir -p "$work/corpus"
  if [ -d "fuzz/corpus/$name" ]; then cp -R "fuzz/corpus/$name/." "$work/corpus/"; fi
  local extra=()
  if [ -f "fuzz/dict/$name.dict" ]; then extra+=("-dict=fuzz/dict/$name.dict"); fi
  if "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/" "${extra[@]}" "$work/corpus" >"$work/log" 2>&1; then
    local stats
    stats=$(grep -E '^#[0-9]+' "$work/log" | tail -n 1 | sed -E 's/^#([0-9]+)[[:space:]]+[A-Z]+[[:space:]]+/\1 runs, /')
    echo "$t: no finding ($stats)" >"$work/result"
  else
    { echo "$t: FINDING, log and input in $work/"; tail -n 60 "$work/log"; } >"$work/result"
    return 1
  fi
}

slots=$(nproc)
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$slots" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$t" &
  running=$((running + 1))
done
wait || true

passed=0
failed=0
for t in "${targets[@]}"; do
  result="$build/fuzz-run/$t/result"
  if [ -f "$result" ] && head -n 1 "$result" | grep -q ': no finding'; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    [ -f "$result" ] || echo "$t: did not run to the end, see $build/fuzz-run/$t/"
  fi
  [ -f "$result" ] && cat "$result"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
