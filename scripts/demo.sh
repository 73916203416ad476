#!/usr/bin/env bash
# The main job: set-up, build, and a console production run of burnwright
# from a copy of the staged station folder against a fresh simulated writer
# bench (an ICP dongle on USB mass storage with a U812H313 chip board): erase,
# program and verify an object file, then read the chip back with burnwright
# and compare. It builds only what it runs: the program, the simulator and
# the station folder (no window, no tests).
#   BURNWRIGHT_TIME_SCALE=0 bash scripts/demo.sh   runs without the fixed pauses
#   KEEP=1 bash scripts/demo.sh                    keeps the files of the run
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target burnwright_station burnwright-sim

work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then
  trap 'echo "== the files of this run are kept in $work"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
cp -r build/station "$work/station"
sim=build/bin/burnwright-sim
bench="$work/bench"
echo "== the files of this run are in $work (KEEP=1 keeps them):"
echo "   station/ (a copy of build/station), bench/ (the simulated writer bench),"
echo "   image.bin and job.obj (the job), readback.bin (the chip read back)"

"$sim" "$bench" init
"$sim" "$bench" attach icp-dongle --transport mass --cid 8941 --pdid 00A3131F >/dev/null
head -c 98304 /dev/urandom > "$work/image.bin"
# The configuration word FFFFFFFF leaves the chip unlocked, so that it can be
# read back after the run.
"$sim" mkobj --body U812H313 --image "$work/image.bin" --out "$work/job.obj" --config FFFFFFFF

echo "== burnwright /Console /Operation:epv /FlashFile:job.obj"
status=0
(cd "$work/station" && BURNWRIGHT_SIM="$bench" ./burnwright /Console /Operation:epv \
    /FlashFile:"$work/job.obj") || status=$?
echo "== exit status $status"

echo "== burnwright /Console /Upload:readback.bin"
readback=0
(cd "$work/station" && BURNWRIGHT_SIM="$bench" ./burnwright /Console \
    /Upload:"$work/readback.bin") || readback=$?
echo "== exit status $readback"
if [ "$readback" = 0 ] && cmp -s -n 98304 "$work/image.bin" "$work/readback.bin"; then
  echo "== the chip read back holds the image"
else
  echo "== the chip read back does NOT hold the image"
  status=1
fi
exit "$status"
